// IPv4 datagram sockets as the discovery probe uses them, the wait on several
// of them, and the machine's address and link changes. IPv4 addresses are
// 32-bit values in host order (192.0.2.1 -> 0xC0000201).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

// Starts the socket library for the caller's scope (Winsock 2.2): 0, or the
// start-up's error code. Linux has nothing to start: always 0.
uint32_t SocketLibraryStartup();
void SocketLibraryCleanup();

// The system's text for a socket error code (errno on Linux, WSA codes on Windows).
std::string SocketErrorText(int error);

// Dotted decimal with four parts 0..255 and nothing else (inet_pton).
bool ParseIpv4(const std::string& text, uint32_t& address);
// The address of a dotted text, or 255.255.255.255 for one that is not, as
// inet_addr answers.
uint32_t Ipv4OrNone(const std::string& text);
std::string Ipv4Text(uint32_t address);

class UdpSocket {
public:
  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(UdpSocket&& other) noexcept : m_socket(other.m_socket) { other.m_socket = kNone; }
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // A new socket that may send to broadcast addresses and never blocks on a
  // receive: 0, or the error code of the socket or of the option.
  int OpenBroadcast();
  bool IsValid() const { return m_socket != kNone; }
  // 0, or the send's error code.
  int SendTo(uint32_t address, uint16_t port, const void* data, size_t size);

  enum class Read { kNothing, kError, kDatagram };
  // Reads the next datagram if one is waiting: up to size bytes into buffer,
  // fullLength its whole length (more than size when it was longer), sender
  // its source address. kNothing when none is waiting; kError with the code.
  Read ReceiveFrom(void* buffer, size_t size, size_t& fullLength, uint32_t& sender, int& error);
  void ShutdownReceive();
  void Close();

  // The descriptor (Linux) or SOCKET (Windows), for the wait.
  intptr_t Native() const { return m_socket; }

private:
  static constexpr intptr_t kNone = -1;
  intptr_t m_socket = kNone;
};

struct LinkWatchState;

struct WAIT_RESULT {
  std::vector<bool> readable;  // per socket
  bool bWatchReady = false;    // the watch has news
  bool bWatchFailed = false;   // the watch broke: go on without it
  int nError = 0;              // why the wait itself failed
};

// The machine's IPv4 address, route and link changes: netlink on Linux, the
// IP helper's address-change notification on Windows.
class LinkWatch {
public:
  LinkWatch();
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // false when changes cannot be watched (a sweep then works as without).
  bool Start();
  bool IsValid() const;
  void Close();

  struct Changes {
    bool changed = false;              // an address, route or link appeared or changed
    std::set<std::string> nowRunning;  // links reported up with a carrier (Linux only)
  };
  // What happened since the last look; news that was lost counts as a change.
  Changes Drain();

private:
  friend bool WaitForDatagrams(const std::vector<const UdpSocket*>&, LinkWatch*, int, WAIT_RESULT&);
  std::unique_ptr<LinkWatchState> m_pState;
};

// Sleeps until a datagram waits on one of the sockets, the watch (when given)
// has news, or timeoutMs pass. false when the wait itself failed.
bool WaitForDatagrams(const std::vector<const UdpSocket*>& sockets, LinkWatch* watch, int timeoutMs,
                      WAIT_RESULT& result);

}  // namespace platform
