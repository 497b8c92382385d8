// A UDP socket bound to a loopback address, for tests that play the box's
// side of the probe: BSD sockets on Linux, Winsock on Windows (this header is
// the seam, so the tests read the same on both).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string>

#include "platform/UdpSocket.h"

namespace tests {

class LoopbackUdp {
public:
  // port 0: any free one. IsValid() tells whether the bind worked.
  LoopbackUdp(const char* address, uint16_t port) {
    m_bStarted = platform::SocketLibraryStartup() == 0;
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket == kNone) {
      return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    Length length = sizeof(local);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      Close();
      return;
    }
    m_nPort = ntohs(local.sin_port);
  }
  ~LoopbackUdp() {
    Close();
    if (m_bStarted) {
      platform::SocketLibraryCleanup();
    }
  }
  LoopbackUdp(const LoopbackUdp&) = delete;
  LoopbackUdp& operator=(const LoopbackUdp&) = delete;

  bool IsValid() const { return m_socket != kNone; }
  uint16_t Port() const { return m_nPort; }

  // Waits up to timeoutMs for one datagram: its bytes, and where it came from
  // for the answers. false when none came or the receive failed.
  bool Receive(int timeoutMs, std::string& bytes, sockaddr_in& sender) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket, &readable);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (::select(static_cast<int>(m_socket) + 1, &readable, nullptr, nullptr, &timeout) <= 0) {
      return false;
    }
    char buffer[2048];
    Length length = sizeof(sender);
    const auto received =
        ::recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) {
      return false;
    }
    bytes.assign(buffer, static_cast<size_t>(received));
    return true;
  }

  void SendTo(const sockaddr_in& peer, const std::string& bytes) {
    ::sendto(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&peer),
             sizeof(peer));
  }

private:
#ifdef _WIN32
  using Native = SOCKET;
  using Length = int;
  static constexpr Native kNone = INVALID_SOCKET;
  static void CloseNative(Native socket) { ::closesocket(socket); }
#else
  using Native = int;
  using Length = socklen_t;
  static constexpr Native kNone = -1;
  static void CloseNative(Native socket) { ::close(socket); }
#endif
  void Close() {
    if (m_socket != kNone) {
      CloseNative(m_socket);
      m_socket = kNone;
    }
  }

  Native m_socket = kNone;
  uint16_t m_nPort = 0;
  bool m_bStarted = false;
};

}  // namespace tests
