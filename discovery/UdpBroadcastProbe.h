// One probe sweep: "find qenbox" to UDP port 9269 at the broadcast address of
// every adapter; the replies of all addresses are awaited together, each
// address for 10 s from its send.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery/UdpClientEvents.h"
#include "platform/Adapters.h"

constexpr uint16_t kQenBoxProbePort = 9269;
constexpr char kQenBoxProbeText[] = "find qenbox";  // sent without the NUL: 11 bytes
constexpr size_t kQenBoxReplyBufferSize = 1024;
constexpr int kQenBoxReceiveTimeoutSeconds = 10;

// Where and how long a sweep probes. The defaults are the real ones; tests
// point the probe at a listener on 127.0.0.1 with a short window.
struct PROBE_SETTINGS {
  platform::AdapterSource adapters = platform::GetAdaptersIpv4;
  uint16_t nPort = kQenBoxProbePort;
  std::chrono::milliseconds window{kQenBoxReceiveTimeoutSeconds * 1000};  // per address, from its send
  // Watches the kernel's address and link events during the wait, so a
  // broadcast address that appears (or whose link comes up) is probed at once
  // within the running sweep, with its own window.
  bool bWatchLinks = true;
};

// One datagram read at one address.
struct PROBE_REPLY {
  enum class Verdict { kTaken, kIgnored, kTooLong, kDropped };
  Verdict verdict = Verdict::kIgnored;
  std::string strSender;               // dotted decimal, no port
  size_t nBytes = 0;                   // the datagram's full length
  std::string strText;                 // up to the first NUL; empty when too long
  std::chrono::milliseconds after{0};  // since the address's send
};

// What one sweep did at one broadcast address.
struct PROBE_ADDRESS {
  std::string strBroadcast;
  std::vector<platform::ADAPTER_IPV4> adapters;  // the adapters that gave this address
  std::string strFailure;                        // why nothing was sent ("send failed: ..."); empty when sent
  std::vector<PROBE_REPLY> replies;              // the first kQenBoxReportedReplies datagrams
  size_t nMoreReplies = 0;                       // datagrams read beyond those
  std::string strReceiveFailure;                 // a receive error that ended the wait early
  std::chrono::milliseconds waited{0};           // from the send until the socket was closed
  bool bWindowEnded = false;                     // the whole window passed (not cut short)
  bool bLate = false;                            // probed after the sweep's first sends (a late link)
  std::chrono::milliseconds joined{0};           // when it was probed, since the sweep began
};

constexpr size_t kQenBoxReportedReplies = 16;
// Within one address's window, a sender whose replies the handler ignored this
// often is not handed further datagrams (they are read and dropped): a host
// that floods the port cannot flood the log, and the box's reply from its own
// address still reaches the handler.
constexpr size_t kQenBoxIgnoredRepliesPerSender = 4;

// Within one sweep, the log lines of this many ignored replies are written,
// whatever the number of senders; then one line says that further ones are
// not, and their lines are dropped. A taken reply's lines are always written.
constexpr size_t kQenBoxLoggedIgnoredReplies = 32;

struct PROBE_SWEEP {
  std::vector<PROBE_ADDRESS> addresses;  // in probe order
  bool bWaited = false;                  // at least one send succeeded and was waited on
  size_t nLoggedIgnored = 0;             // ignored replies whose log lines were written
  size_t nUnloggedIgnored = 0;           // ignored replies whose log lines were dropped
};

// Fills addresses with one broadcast text per adapter (address | ~mask),
// ordered byte-wise, each once. false when the adapter list cannot be read or
// holds no adapter; the set is then empty.
bool GetBroadcastAddresses(std::set<std::string>& addresses,
                           const platform::AdapterSource& adapters = platform::GetAdaptersIpv4);
// The same, with the adapters behind each address.
bool GetBroadcastAddresses(std::map<std::string, std::vector<platform::ADAPTER_IPV4>>& addresses,
                           const platform::AdapterSource& adapters);

// Runs one sweep on the calling thread, calling events.OnReply synchronously
// for each datagram read. The probe goes to every address first, in the set's
// order; then all sockets are awaited together. The first reply the handler
// takes ends the sweep at once (0) and closes the other sockets: among several
// boxes, the first whose reply is taken wins, whatever its address's place in
// the order. A reply the handler ignores leaves its socket open until that
// address's window ends. While the windows run, an address that appears (a
// late link) is probed at once and waited on with its own window. -1 when every window ended without a taken reply
// (also when there is no address). sweep, when given, receives what happened.
int UdpBroadcastProbe(CUdpClientEvents& events);
int UdpBroadcastProbe(CUdpClientEvents& events, const PROBE_SETTINGS& settings, PROBE_SWEEP* sweep = nullptr);
