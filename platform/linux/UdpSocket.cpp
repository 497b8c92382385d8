/*
 * Provides IPv4 UDP sockets for broadcast sending and non-blocking receiving, a netlink watch on
 * the kernel's address, route and link events, and one poll that waits on both. Addresses cross
 * this interface as host-order integers and are swapped to network order only at the socket calls.
 * A caller opens with OpenBroadcast, waits with WaitForDatagrams, then calls ReceiveFrom for each
 * readable socket and Drain when the watch is ready. Library startup and cleanup have nothing to
 * do here.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

// Holds the netlink descriptor, -1 while closed; WaitForDatagrams reads it directly to poll it.
struct LinkWatchState {
  int fd = -1;
};

namespace {

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  result.sin_addr.s_addr = htonl(address);
  return result;
}

}  // namespace

uint32_t SocketLibraryStartup() { return 0; }

void SocketLibraryCleanup() {}

std::string SocketErrorText(int error) { return std::system_category().message(error); }

bool ParseIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (text.find('\0') != std::string::npos || inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    return false;
  }
  address = ntohl(parsed.s_addr);
  return true;
}

uint32_t Ipv4OrNone(const std::string& text) { return ntohl(inet_addr(text.c_str())); }

std::string Ipv4Text(uint32_t address) {
  in_addr value{};
  value.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &value, text, sizeof(text)) == nullptr) {
    return {};
  }
  return text;
}

// Self-assignment is left alone; otherwise this object's socket is closed before it takes the
// other's, and the source is left invalid.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    m_socket = other.m_socket;
    other.m_socket = kNone;
  }
  return *this;
}

// Returns 0 or the errno value. If broadcast cannot be enabled the new socket is closed again, so
// a failed open never leaves a socket behind.
int UdpSocket::OpenBroadcast() {
  Close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return errno;
  }
  m_socket = fd;
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
    const int error = errno;
    Close();
    return error;
  }
  return 0;
}

int UdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t size) {
  const sockaddr_in destination = SocketAddress(address, port);
  if (::sendto(static_cast<int>(m_socket), data, size, 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof(destination)) < 0) {
    return errno;
  }
  return 0;
}

// With MSG_TRUNC the return is the datagram's full size even when only size bytes were copied: a
// 1500-byte datagram into a 512-byte buffer gives fullLength 1500. This lets the caller spot a cut
// datagram.
UdpSocket::Read UdpSocket::ReceiveFrom(void* buffer, size_t size, size_t& fullLength, uint32_t& sender, int& error) {
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  // MSG_TRUNC reports the datagram's full length.
  const ssize_t received = ::recvfrom(static_cast<int>(m_socket), buffer, size, MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received < 0) {
    // An empty queue or an interrupted call is not an error; error is written only on kError.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      return Read::kNothing;
    }
    error = errno;
    return Read::kError;
  }
  fullLength = static_cast<size_t>(received);
  sender = ntohl(from.sin_addr.s_addr);
  return Read::kDatagram;
}

void UdpSocket::ShutdownReceive() {
  if (IsValid()) {
    ::shutdown(static_cast<int>(m_socket), SHUT_RD);
  }
}

void UdpSocket::Close() {
  if (IsValid()) {
    ::close(static_cast<int>(m_socket));
    m_socket = kNone;
  }
}

LinkWatch::LinkWatch() : m_pState(std::make_unique<LinkWatchState>()) {}

LinkWatch::~LinkWatch() { Close(); }

// Address, route and link events of the kernel.
bool LinkWatch::Start() {
  Close();
  // Non-blocking, so Drain ends at EAGAIN instead of waiting for the next event.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    return false;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    ::close(fd);
    return false;
  }
  m_pState->fd = fd;
  return true;
}

bool LinkWatch::IsValid() const { return m_pState->fd >= 0; }

void LinkWatch::Close() {
  if (m_pState->fd >= 0) {
    ::close(m_pState->fd);
    m_pState->fd = -1;
  }
}

// Reads every waiting event. A full buffer (events lost) counts as a change.
LinkWatch::Changes LinkWatch::Drain() {
  Changes events;
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    // ENOBUFS means the kernel dropped events; reading goes on after it, and any other error
    // (normally EAGAIN) ends the drain.
    const ssize_t received = ::recv(m_pState->fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (received < 0) {
      events.changed = events.changed || errno == ENOBUFS;
      if (errno == EINTR || errno == ENOBUFS) {
        continue;
      }
      return events;
    }
    int left = static_cast<int>(received);
    for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // A new route may make a send possible that failed a moment ago.
      if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_NEWROUTE) {
        events.changed = true;
      }
      // The length check keeps the ifinfomsg read inside the message.
      if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        continue;
      }
      events.changed = true;
      const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
      // A link that is not both up and running still counts as a change but is not named in
      // nowRunning.
      if ((link->ifi_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) {
        continue;
      }
      int length = static_cast<int>(IFLA_PAYLOAD(header));
      for (const rtattr* attr = IFLA_RTA(link); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
        if (attr->rta_type == IFLA_IFNAME) {
          const char* name = static_cast<const char*>(RTA_DATA(attr));
          // strnlen bounds the name by the attribute's payload in case it lacks a NUL.
          events.nowRunning.insert(std::string(name, ::strnlen(name, RTA_PAYLOAD(attr))));
        }
      }
    }
  }
}

// readable is indexed like sockets, and the watch descriptor, if any, goes last in the poll set.
bool WaitForDatagrams(const std::vector<const UdpSocket*>& sockets, LinkWatch* watch, int timeoutMs,
                      WAIT_RESULT& result) {
  result = WAIT_RESULT{};
  result.readable.assign(sockets.size(), false);
  std::vector<pollfd> fds;
  for (const UdpSocket* sock : sockets) {
    fds.push_back(pollfd{static_cast<int>(sock->Native()), POLLIN, 0});
  }
  const bool watching = watch != nullptr && watch->IsValid();
  if (watching) {
    fds.push_back(pollfd{watch->m_pState->fd, POLLIN, 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) {
      // An interrupted poll reports success with nothing ready, as a timeout does.
      return true;
    }
    result.nError = errno;
    return false;
  }
  for (size_t i = 0; ready > 0 && i < sockets.size(); ++i) {
    // Any event, error or hang-up included, marks the socket readable, so the following
    // ReceiveFrom reports what went wrong.
    result.readable[i] = fds[i].revents != 0;
  }
  if (watching && ready > 0 && fds.back().revents != 0) {
    // Events on the watch without POLLIN mean an error or hang-up on the netlink socket.
    if ((fds.back().revents & POLLIN) == 0) {
      result.bWatchFailed = true;
    } else {
      result.bWatchReady = true;
    }
  }
  return true;
}

}  // namespace platform
