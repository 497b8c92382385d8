/*
 * Simulates a box's discovery responder. Start opens a stop pipe and binds a broadcast-enabled UDP
 * socket on any address at the configured port, plus optional sockets for the reply-from, also-box
 * and stranger addresses, and then runs Run on its own thread. Run polls the listening socket and
 * the pipe. It logs every datagram and answers only an exact probe: the stranger replies come
 * first, then Answer sends the JSON or raw reply unless the box is silent or restarting. Stop
 * writes one byte to the pipe, which wakes both Run's poll and any reply delay, and then joins the
 * thread.
 */
#include "tools/qenbox-sim/UdpResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/qenbox-sim/SimLog.h"

namespace {

constexpr char kProbe[] = "find qenbox";
// sizeof counts the terminating NUL, so the length of "find qenbox" comes out as 11.
constexpr size_t kProbeLength = sizeof(kProbe) - 1;

std::string PeerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  // The buffer starts zeroed, so a failed conversion leaves empty text; the port is converted out
  // of network order.
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A datagram socket bound to address (empty: any) and port (0: any).
CSocketHandle BoundSocket(const std::string& address, uint16_t port, std::string& error) {
  CSocketHandle fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!address.empty()) {
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  }
  // Short-circuiting skips bind when socket failed, so the error text carries the errno of
  // whichever call failed.
  if (!fd.IsValid() || bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    error = Errno(("bind " + (address.empty() ? "0.0.0.0" : address) + ":" + std::to_string(port)).c_str());
    return CSocketHandle();
  }
  return fd;
}

// The reply the box sends to a probe.
std::string ReplyJson(const std::string& ip, const std::string& ipType) {
  Json::Value root(Json::objectValue);
  root["ip"] = ip;
  root["iptype"] = ipType;
  Json::StreamWriterBuilder writer;
  // Empty indentation makes the writer emit single-line JSON such as {"ip":"…","iptype":"…"}.
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

}  // namespace

UdpResponder::UdpResponder(const BoxState& state, const SimOptions& options) : m_state(state), m_options(options) {}

UdpResponder::~UdpResponder() { Stop(); }

bool UdpResponder::Start(std::string& error) {
  int pipeFds[2] = {-1, -1};
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = Errno("pipe");
    return false;
  }
  // The handles own both pipe ends. After a failed Start no thread exists, so Stop never writes to
  // the pipe.
  m_stopRead = CSocketHandle(pipeFds[0]);
  m_stopWrite = CSocketHandle(pipeFds[1]);

  m_socket = CSocketHandle(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!m_socket.IsValid() || setsockopt(m_socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
    error = Errno("socket");
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(m_options.nUdpPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    error = Errno("bind 0.0.0.0");
    return false;
  }
  // A separate reply socket exists only when an address or a port is given; otherwise replies
  // leave from the listening socket itself.
  if (!m_options.strReplyFrom.empty() || m_options.nReplyFromPort != 0) {
    m_replySocket = BoundSocket(m_options.strReplyFrom, m_options.nReplyFromPort, error);
    if (!m_replySocket.IsValid()) {
      return false;
    }
  }
  if (!m_options.strAlsoBox.empty()) {
    // Port 0 lets the kernel pick an ephemeral port.
    m_alsoSocket = BoundSocket(m_options.strAlsoBox, 0, error);
    if (!m_alsoSocket.IsValid()) {
      return false;
    }
  }
  for (const std::string& stranger : m_options.strangers) {
    // The sockets are kept in the same order as m_options.strangers, because AnswerAsStranger
    // indexes both vectors in parallel.
    m_strangerSockets.push_back(BoundSocket(stranger, 0, error));
    if (!m_strangerSockets.back().IsValid()) {
      return false;
    }
  }
  const BoxState::Snapshot box = m_state.Get();
  SimLog("listening on 0.0.0.0:" + std::to_string(m_options.nUdpPort) + " as " + box.strIp + " (" + box.strIpType +
         ")" + (m_options.bSilent ? ", silent" : ""));
  // The thread starts last, so every socket Run and Answer use already exists when it reads them,
  // and no lock is needed.
  m_thread = std::thread([this] { Run(); });
  return true;
}

void UdpResponder::Stop() {
  // The thread is joinable only after a successful Start, so calling Stop twice, or destroying
  // after a failed Start, does nothing. The byte is never read, so the stop signal stays raised.
  if (m_thread.joinable()) {
    const char byte = 1;
    if (write(m_stopWrite.Get(), &byte, 1) != 1) {
      SimLog(Errno("stop"));
    }
    m_thread.join();
  }
}

bool UdpResponder::WaitStop(int timeoutMs) {
  pollfd fd{m_stopRead.Get(), POLLIN, 0};
  // Returns true as soon as the stop byte is readable and false on timeout.
  return poll(&fd, 1, timeoutMs) > 0;
}

void UdpResponder::Run() {
  // 65536 bytes holds any UDP payload.
  std::vector<char> buffer(65536);
  for (;;) {
    pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stopRead.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      SimLog(Errno("poll"));
      return;
    }
    // Stop is checked before the socket, so datagrams still queued at stop are dropped.
    if (fds[1].revents != 0) {
      return;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(peer);
    // MSG_TRUNC makes recvfrom return the full datagram length even when it exceeds the buffer,
    // which is why the view below is clamped.
    const ssize_t received = recvfrom(m_socket.Get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (received < 0) {
      SimLog(Errno("recvfrom"));
      continue;
    }
    const size_t length = static_cast<size_t>(received);
    const std::string_view bytes(buffer.data(), length < buffer.size() ? length : buffer.size());
    const std::string peerText = PeerText(peer);
    SimLog("received " + std::to_string(length) + " bytes from " + peerText + ": " + QuoteBytes(bytes));
    // Only an exact match counts; "find qenbox\n" (12 bytes) is ignored.
    if (length != kProbeLength || bytes != std::string_view(kProbe, kProbeLength)) {
      SimLog("ignored: not a probe");
      continue;
    }
    // Stranger replies go out before the silent and restarting checks, so strangers answer even
    // then.
    if (!m_strangerSockets.empty()) {
      AnswerAsStranger(peerText, &peer, peerLength);
    }
    if (m_options.bSilent) {
      SimLog("silent: no answer");
      continue;
    }
    if (m_state.IsRestarting()) {
      SimLog("restarting: no answer");
      continue;
    }
    // Waiting on the stop pipe instead of sleeping lets Stop cut the delay short; Run then returns
    // without answering.
    if (m_options.nReplyDelayMs > 0 && WaitStop(m_options.nReplyDelayMs)) {
      return;
    }
    Answer(peerText, &peer, peerLength);
  }
}

void UdpResponder::Answer(const std::string& peerText, const void* peer, unsigned peerLength) {
  const BoxState::Snapshot box = m_state.Get();
  // The second box's reply is sent first, from its own bound socket, with that address and the
  // real box's ip type.
  if (m_alsoSocket.IsValid()) {
    const std::string other = ReplyJson(m_options.strAlsoBox, box.strIpType);
    const ssize_t sent =
        sendto(m_alsoSocket.Get(), other.data(), other.size(), 0, static_cast<const sockaddr*>(peer), peerLength);
    SimLog(sent < 0 ? Errno(("sendto " + peerText + " as the second box").c_str())
                    : "sent " + std::to_string(sent) + " bytes to " + peerText + " as the second box " +
                   m_options.strAlsoBox + ": " + QuoteBytes(other));
  }
  const std::string reply = m_options.bRawReply ? m_options.strRawReply : ReplyJson(box.strIp, box.strIpType);
  const int fd = m_replySocket.IsValid() ? m_replySocket.Get() : m_socket.Get();
  const ssize_t sent = sendto(fd, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(peer), peerLength);
  if (sent < 0) {
    SimLog(Errno(("sendto " + peerText).c_str()));
    return;
  }
  std::string from = m_options.strReplyFrom.empty() ? "" : " from " + m_options.strReplyFrom;
  if (m_options.nReplyFromPort != 0) {
    from += (from.empty() ? " from port " : ":") + std::to_string(m_options.nReplyFromPort);
  }
  SimLog("sent " + std::to_string(sent) + " bytes to " + peerText + from + ": " + QuoteBytes(reply));
}

void UdpResponder::AnswerAsStranger(const std::string& peerText, const void* peer, unsigned peerLength) {
  // Every reply is sent from every stranger socket, grouped by reply: 2 replies and 3 strangers
  // make 6 datagrams.
  for (const std::string& reply : m_options.strangerReplies) {
    for (size_t i = 0; i < m_strangerSockets.size(); ++i) {
      const ssize_t sent = sendto(m_strangerSockets[i].Get(), reply.data(), reply.size(), 0,
                                  static_cast<const sockaddr*>(peer), peerLength);
      SimLog(sent < 0 ? Errno(("sendto " + peerText + " as the stranger").c_str())
                      : "sent " + std::to_string(sent) + " bytes to " + peerText + " as the stranger " +
                     m_options.strangers[i] + ": " + QuoteBytes(reply));
    }
  }
}
