/*
 * Wraps Winsock and IP Helper for IPv4 broadcast UDP and for address-change notices, behind
 * platform's portable functions. UdpSocket opens a non-blocking broadcast socket, sends datagrams
 * and receives them through a per-thread 64 KiB buffer, so the full datagram length is known even
 * when the caller's buffer is smaller. LinkWatch keeps a manual-reset event that NotifyAddrChange
 * signals, and Drain consumes each signal and asks again. WaitForDatagrams waits on several
 * sockets and the watch's event at once by tying a temporary event to each socket, then unties
 * them. Winsock needs SocketLibraryStartup before any socket call and SocketLibraryCleanup after
 * the last.
 */
#include "platform/UdpSocket.h"

#include "platform/LastError.h"
#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

// Per-watch state: hEvent is the manual-reset event the system signals, overlapped carries it into
// NotifyAddrChange, and bArmed marks a request still pending, so Close knows to cancel it before
// the event goes.
struct LinkWatchState {
  HANDLE hEvent = nullptr;
  HANDLE hNotify = nullptr;
  OVERLAPPED overlapped = {};
  bool bArmed = false;
};

namespace {

// The largest UDP payload: a receive this big always holds the whole datagram,
// so its length is known as on Linux.
constexpr size_t kMaxDatagram = 65536;

SOCKET AsSocket(intptr_t socket) { return static_cast<SOCKET>(socket); }

// WSAIoctl code that stops ICMP "port unreachable" from failing later receives.
constexpr DWORD kUdpConnReset = _WSAIOW(IOC_VENDOR, 12);

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in result = {};
  result.sin_family = AF_INET;
  result.sin_port = ::htons(port);
  result.sin_addr.s_addr = ::htonl(address);
  return result;
}

// Asks for the next address change; false when the system cannot tell.
bool Arm(LinkWatchState& state) {
  // The OVERLAPPED is cleared before each new request, because its fields from the last completed
  // request must not carry over.
  state.overlapped = {};
  state.overlapped.hEvent = state.hEvent;
  state.hNotify = nullptr;
  const DWORD result = ::NotifyAddrChange(&state.hNotify, &state.overlapped);
  // Only ERROR_IO_PENDING leaves a request in flight; with any other result nothing is pending, so
  // Close will not try to cancel.
  state.bArmed = result == ERROR_IO_PENDING;
  return state.bArmed;
}

}  // namespace

// Asks for Winsock 2.2 and returns WSAStartup's code, 0 on success.
uint32_t SocketLibraryStartup() {
  WSADATA data = {};
  return static_cast<uint32_t>(::WSAStartup(MAKEWORD(2, 2), &data));
}

void SocketLibraryCleanup() { ::WSACleanup(); }

// Trailing CR, LF and periods are cut so the text fits inside a longer sentence; text that is
// empty, or empty once cut, becomes "error " plus the number, e.g. "error 10054".
std::string SocketErrorText(int error) {
  std::u16string text = FormatMessage(static_cast<uint32_t>(error));
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : Utf16ToUtf8(text);
}

bool ParseIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed = {};
  if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    return false;
  }
  address = ::ntohl(parsed.s_addr);
  return true;
}

uint32_t Ipv4OrNone(const std::string& text) {
  uint32_t address = 0;
  return ParseIpv4(text, address) ? address : 0xFFFFFFFFu;
}

std::string Ipv4Text(uint32_t address) {
  in_addr value = {};
  value.s_addr = ::htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &value, text, sizeof(text)) == nullptr) {
    return {};
  }
  return text;
}

// Closes this socket first, then takes the other's handle and leaves kNone behind, so the
// moved-from object's Close does nothing; moving onto itself changes nothing.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    m_socket = other.m_socket;
    other.m_socket = kNone;
  }
  return *this;
}

// Returns 0 or the Winsock error; any socket held before is closed first.
int UdpSocket::OpenBroadcast() {
  Close();
  const SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (sock == INVALID_SOCKET) {
    return ::WSAGetLastError();
  }
  // Kept before setsockopt so the Close on failure releases the new socket.
  m_socket = static_cast<intptr_t>(sock);
  const BOOL on = TRUE;
  if (::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
    const int error = ::WSAGetLastError();
    Close();
    return error;
  }
  // Non-blocking, so ReceiveFrom reports kNothing instead of waiting when nothing is queued.
  u_long nonBlocking = 1;
  ::ioctlsocket(sock, FIONBIO, &nonBlocking);
  // An ICMP "port unreachable" for the probe must not end the receives, as it
  // does not on Linux.
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(sock, kUdpConnReset, &report, sizeof(report), nullptr, 0, &returned, nullptr, nullptr);
  return 0;
}

int UdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t size) {
  const sockaddr_in destination = SocketAddress(address, port);
  if (::sendto(AsSocket(m_socket), static_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&destination), sizeof(destination)) == SOCKET_ERROR) {
    return ::WSAGetLastError();
  }
  return 0;
}

// fullLength and sender are set only for kDatagram, error only for kError. A 1500-byte datagram
// read into a 512-byte buffer copies 512 bytes and reports fullLength 1500; the thread_local
// buffer keeps receivers on different threads apart.
UdpSocket::Read UdpSocket::ReceiveFrom(void* buffer, size_t size, size_t& fullLength, uint32_t& sender, int& error) {
  thread_local std::vector<char> whole(kMaxDatagram);
  sockaddr_in from = {};
  int fromLength = sizeof(from);
  const int received = ::recvfrom(AsSocket(m_socket), whole.data(), static_cast<int>(whole.size()), 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received == SOCKET_ERROR) {
    const int code = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the non-blocking socket's answer when no datagram is queued; it and
    // WSAEINTR are not errors.
    if (code == WSAEWOULDBLOCK || code == WSAEINTR) {
      return Read::kNothing;
    }
    error = code;
    return Read::kError;
  }
  fullLength = static_cast<size_t>(received);
  std::memcpy(buffer, whole.data(), std::min(size, fullLength));
  sender = ::ntohl(from.sin_addr.s_addr);
  return Read::kDatagram;
}

void UdpSocket::ShutdownReceive() {
  if (IsValid()) {
    ::shutdown(AsSocket(m_socket), SD_RECEIVE);
  }
}

// Safe to call again: the handle is reset to kNone once closed.
void UdpSocket::Close() {
  if (IsValid()) {
    ::closesocket(AsSocket(m_socket));
    m_socket = kNone;
  }
}

// The state is allocated once and reused by every Start and Close of this watch.
LinkWatch::LinkWatch() : m_pState(std::make_unique<LinkWatchState>()) {}

LinkWatch::~LinkWatch() { Close(); }

// Restarts from scratch; the event is manual-reset and starts unsignalled, and when arming fails
// the event is closed again and false returned.
bool LinkWatch::Start() {
  Close();
  m_pState->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_pState->hEvent == nullptr) {
    return false;
  }
  if (!Arm(*m_pState)) {
    Close();
    return false;
  }
  return true;
}

// A watch whose re-arming in Drain failed reads as not valid from then on.
bool LinkWatch::IsValid() const { return m_pState->hEvent != nullptr; }

void LinkWatch::Close() {
  // The pending request is cancelled before its event is closed, since the request would signal
  // that event.
  if (m_pState->bArmed) {
    ::CancelIPChangeNotify(&m_pState->overlapped);
    m_pState->bArmed = false;
  }
  if (m_pState->hEvent != nullptr) {
    ::CloseHandle(m_pState->hEvent);
    m_pState->hEvent = nullptr;
  }
}

// The notification names no link: any change counts, and it is asked for again.
LinkWatch::Changes LinkWatch::Drain() {
  // Polls with a zero timeout and never blocks; the event is reset before arming again, so a
  // change after the new request signals it anew.
  Changes changes;
  if (IsValid() && ::WaitForSingleObject(m_pState->hEvent, 0) == WAIT_OBJECT_0) {
    changes.changed = true;
    ::ResetEvent(m_pState->hEvent);
    if (!Arm(*m_pState)) {
      Close();
    }
  }
  return changes;
}

// Returns false with result.nError on failure; result.readable has one flag per socket in the same
// order, and bWatchReady tells whether the watch has a change waiting for Drain.
bool WaitForDatagrams(const std::vector<const UdpSocket*>& sockets, LinkWatch* watch, int timeoutMs,
                      WAIT_RESULT& result) {
  result = WAIT_RESULT{};
  result.readable.assign(sockets.size(), false);
  const bool watching = watch != nullptr && watch->IsValid();
  // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS (64) handles: 64 sockets plus a
  // valid watch make 65 and are refused with WSAENOBUFS.
  if (sockets.size() + (watching ? 1 : 0) > MAXIMUM_WAIT_OBJECTS) {
    result.nError = WSAENOBUFS;
    return false;
  }
  // One event per socket for this wait: it is set at once when a datagram is
  // already waiting.
  std::vector<HANDLE> events;
  bool ok = true;
  for (const UdpSocket* sock : sockets) {
    WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT || ::WSAEventSelect(AsSocket(sock->Native()), event, FD_READ) != 0) {
      result.nError = ::WSAGetLastError();
      if (event != WSA_INVALID_EVENT) {
        ::WSACloseEvent(event);
      }
      // Events made before the failure stay in events and are closed by the loop at the end.
      ok = false;
      break;
    }
    events.push_back(event);
  }
  if (ok) {
    // The socket events keep the sockets' indexes, and the watch event goes last.
    std::vector<HANDLE> handles = events;
    if (watching) {
      handles.push_back(watch->m_pState->hEvent);
    }
    const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                                  static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs));
    if (waited == WAIT_FAILED) {
      result.nError = static_cast<int>(::GetLastError());
      ok = false;
    }
    // Every socket is asked, not only the one that ended the wait, since several may be ready;
    // after a timeout all flags stay false unless a socket turned ready meanwhile.
    for (size_t i = 0; ok && i < events.size(); ++i) {
      WSANETWORKEVENTS happened = {};
      if (::WSAEnumNetworkEvents(AsSocket(sockets[i]->Native()), events[i], &happened) == 0) {
        result.readable[i] = (happened.lNetworkEvents & FD_READ) != 0;
      }
    }
    if (ok && watching) {
      // The watch event is tested again rather than taken from the wait's index, and left
      // signalled so Drain still sees it.
      result.bWatchReady = ::WaitForSingleObject(watch->m_pState->hEvent, 0) == WAIT_OBJECT_0;
    }
  }
  // The sockets go back to plain non-blocking ones.
  for (size_t i = 0; i < events.size(); ++i) {
    ::WSAEventSelect(AsSocket(sockets[i]->Native()), nullptr, 0);
    ::WSACloseEvent(events[i]);
  }
  return ok;
}

}  // namespace platform
