#include "discovery/UdpBroadcastProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DiscoveryLog.h"
#include "platform/Utf.h"
#include "tests/support/CpuTime.h"
#include "tests/support/LoopbackUdp.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

using platform::ADAPTER_IPV4;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

platform::AdapterSource FixedAdapters(std::vector<ADAPTER_IPV4> list) {
  return [list](std::vector<ADAPTER_IPV4>& out) {
    out = list;
    return true;
  };
}

struct Call {
  std::string broadcast;
  std::string sender;
  std::string reply;
};

// Records every call; takes the replies that start with '{'.
struct RecordingEvents final : CUdpClientEvents {
  bool OnReply(const std::string& broadcast, const std::string& sender, const std::string& reply) override {
    m_calls.push_back(Call{broadcast, sender, reply});
    return reply.empty() || reply[0] != '{';
  }
  std::vector<Call> m_calls;
};

class LogCapture {
public:
  LogCapture() {
    SetDiscoveryLogSink([this](std::u16string_view text) { m_lines.emplace_back(text); });
  }
  ~LogCapture() { SetDiscoveryLogSink({}); }
  std::vector<std::u16string> m_lines;
};

// Plays a box on a loopback address: for the first probe it receives, sends
// the scripted datagrams back to the probe's port, each after its delay and
// from its own address, or from another loopback address (another host).
class LoopbackBox {
public:
  struct Send {
    std::chrono::milliseconds delay;
    std::string bytes;
    const char* from = nullptr;  // nullptr: the box's own socket
  };

  // port 0: any free one.
  LoopbackBox(const char* address, uint16_t port, std::vector<Send> script)
      : m_sock(address, port), m_script(std::move(script)) {
    if (m_sock.IsValid()) {
      m_thread = std::thread([this] { Run(); });
    }
  }
  ~LoopbackBox() { Join(); }

  bool Listening() const { return m_sock.IsValid(); }
  uint16_t Port() const { return m_sock.Port(); }
  // After the destructor or Join: what the probe sent.
  void Join() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  std::string m_strProbe;
  bool m_bProbed = false;

private:
  void Run() {
    sockaddr_in peer{};
    if (!m_sock.Receive(3000, m_strProbe, peer)) {
      return;  // never probed
    }
    m_bProbed = true;
    for (const Send& send : m_script) {
      std::this_thread::sleep_for(send.delay);
      if (send.from == nullptr) {
        m_sock.SendTo(peer, send.bytes);
        continue;
      }
      tests::LoopbackUdp other(send.from, 0);
      if (other.IsValid()) {
        other.SendTo(peer, send.bytes);
      }
    }
  }

  tests::LoopbackUdp m_sock;
  std::vector<Send> m_script;
  std::thread m_thread;
};

const std::string kBox = R"({"ip":"127.0.0.1","iptype":"static"})";

// Host masks: the "broadcast" address is the listener's own loopback address.
PROBE_SETTINGS Loopback(std::vector<std::string> addresses, uint16_t port, std::chrono::milliseconds window) {
  std::vector<ADAPTER_IPV4> list;
  for (const std::string& address : addresses) {
    list.push_back(ADAPTER_IPV4{address, "255.255.255.255", "lo"});
  }
  PROBE_SETTINGS settings;
  settings.adapters = FixedAdapters(list);
  settings.nPort = port;
  settings.window = window;
  return settings;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(GetBroadcastAddresses, BuildsOneOrderedTextPerSubnet) {
  struct Row {
    const char* name;
    std::vector<ADAPTER_IPV4> adapters;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"slash 24", {{"192.168.1.20", "255.255.255.0", "eth0"}}, {"192.168.1.255"}},
      {"slash 16", {{"192.168.1.20", "255.255.0.0", "eth0"}}, {"192.168.255.255"}},
      {"disconnected adapter", {{"0.0.0.0", "0.0.0.0", "wlan0"}}, {"255.255.255.255"}},
      {"same subnet once",
       {{"192.168.1.20", "255.255.255.0", "eth0"}, {"192.168.1.77", "255.255.255.0", "eth1"}},
       {"192.168.1.255"}},
      {"ascending text order",
       {{"0.0.0.0", "0.0.0.0", "wlan0"},
        {"192.168.1.3", "255.255.255.0", "eth0"},
        {"10.1.2.3", "255.255.255.0", "eth1"}},
       {"10.1.2.255", "192.168.1.255", "255.255.255.255"}},
      // Byte-wise, not numeric: "9.x" sorts after "198.x".
      {"text order is not numeric order",
       {{"9.0.0.1", "255.0.0.0", "eth0"}, {"198.51.100.10", "255.255.255.0", "eth1"}},
       {"198.51.100.255", "9.255.255.255"}},
      // A point-to-point VPN address with a host mask: the address itself.
      {"point-to-point /32 keeps the address", {{"100.64.0.5", "255.255.255.255", "tun0"}}, {"100.64.0.5"}},
      {"desktop: bridge and VPN sort before the LAN",
       {{"192.0.2.10", "255.255.255.0", "eth0"},
        {"172.17.0.1", "255.255.0.0", "docker0"},
        {"100.64.0.5", "255.255.255.255", "tun0"}},
       {"100.64.0.5", "172.17.255.255", "192.0.2.255"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::set<std::string> addresses{"stale"};
    EXPECT_TRUE(GetBroadcastAddresses(addresses, FixedAdapters(row.adapters)));
    EXPECT_EQ(row.expected, std::vector<std::string>(addresses.begin(), addresses.end()));
  }
}

TEST(GetBroadcastAddresses, UnreadableOrEmptyListGivesEmptySet) {
  struct Row {
    const char* name;
    platform::AdapterSource source;
  };
  const Row rows[] = {
      {"unreadable", [](std::vector<ADAPTER_IPV4>&) { return false; }},
      {"no adapters", FixedAdapters({})},
      {"no source", platform::AdapterSource()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::set<std::string> addresses{"stale"};
    EXPECT_FALSE(GetBroadcastAddresses(addresses, row.source));
    EXPECT_TRUE(addresses.empty());
  }
}

TEST(UdpBroadcastProbe, EmptySetReturnsAtOnceWithoutWaiting) {
  LogCapture log;
  RecordingEvents events;
  PROBE_SWEEP sweep;
  sweep.bWaited = true;
  EXPECT_EQ(-1, UdpBroadcastProbe(events, Loopback({}, 9, 10s), &sweep));
  EXPECT_TRUE(events.m_calls.empty());
  EXPECT_TRUE(log.m_lines.empty());
  EXPECT_FALSE(sweep.bWaited);
}

// One address, one loopback box per row: the probe's bytes, what reaches the
// handler, and how long the sweep lasts.
TEST(UdpBroadcastProbe, RepliesAtOneAddress) {
  struct Row {
    const char* name;
    std::vector<LoopbackBox::Send> script;
    int result;
    std::vector<std::string> handed;  // replies the handler saw
    PROBE_REPLY::Verdict lastVerdict;
    bool windowEnded;
  };
  const std::string padded = kBox + std::string(1024 - kBox.size(), ' ');
  const std::vector<Row> rows = {
      {"box reply taken", {{0ms, kBox}}, 0, {kBox}, PROBE_REPLY::Verdict::kTaken, false},
      {"exactly 1024 bytes fill the buffer and are taken",
       {{0ms, padded}},
       0,
       {padded},
       PROBE_REPLY::Verdict::kTaken,
       false},
      {"text ends at the first NUL",
       {{0ms, kBox + std::string("\0[[[", 4)}},
       0,
       {kBox},
       PROBE_REPLY::Verdict::kTaken,
       false},
      // Its first 1024 bytes would be a good reply; the socket stays open.
      {"2000 bytes count as no answer",
       {{0ms, kBox + std::string(2000 - kBox.size(), ' ')}},
       -1,
       {},
       PROBE_REPLY::Verdict::kTooLong,
       true},
      {"2000 bytes, then the box's reply on the same socket is taken",
       {{0ms, kBox + std::string(2000 - kBox.size(), ' ')}, {20ms, kBox}},
       0,
       {kBox},
       PROBE_REPLY::Verdict::kTaken,
       false},
      {"silence ends with the window", {}, -1, {}, PROBE_REPLY::Verdict::kIgnored, true},
      {"ignored datagram, then a taken one on the same socket",
       {{0ms, "hello"}, {20ms, kBox}},
       0,
       {"hello", kBox},
       PROBE_REPLY::Verdict::kTaken,
       false},
      {"ignored datagrams keep the socket open until the window ends",
       {{0ms, "hello"}, {0ms, "nope"}},
       -1,
       {"hello", "nope"},
       PROBE_REPLY::Verdict::kIgnored,
       true},
  };
  const auto window = 300ms;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackBox box("127.0.0.1", 0, row.script);
    ASSERT_TRUE(box.Listening());
    RecordingEvents events;
    PROBE_SWEEP sweep;
    const Clock::time_point start = Clock::now();
    const int result = UdpBroadcastProbe(events, Loopback({"127.0.0.1"}, box.Port(), window), &sweep);
    const double seconds = Seconds(Clock::now() - start);
    box.Join();

    EXPECT_EQ("find qenbox", box.m_strProbe);  // 11 bytes, no NUL
    EXPECT_EQ(row.result, result);
    std::vector<std::string> handed;
    for (const Call& call : events.m_calls) {
      EXPECT_EQ("127.0.0.1", call.broadcast);
      EXPECT_EQ("127.0.0.1", call.sender);
      handed.push_back(call.reply);
    }
    ASSERT_EQ(1u, sweep.addresses.size());
    const PROBE_ADDRESS& address = sweep.addresses[0];
    EXPECT_TRUE(sweep.bWaited);
    EXPECT_EQ("", address.strFailure);
    EXPECT_EQ(row.windowEnded, address.bWindowEnded);
    if (!row.script.empty()) {
      ASSERT_FALSE(address.replies.empty());
      EXPECT_EQ(row.lastVerdict, address.replies.back().verdict);
    }
    if (row.windowEnded) {
      EXPECT_GE(seconds, 0.29);
      EXPECT_LT(seconds, 2.0);
    } else {
      EXPECT_LT(seconds, 0.25);
    }
    EXPECT_EQ(row.handed, handed);
  }
}

// Another host floods the port with replies the handler ignores: after a few
// it is no longer handed over (so it cannot flood the log), and the box's
// reply from its own address is still taken.
TEST(UdpBroadcastProbe, FloodingSenderIsDroppedAndTheBoxStillTaken) {
  std::vector<LoopbackBox::Send> script(20, LoopbackBox::Send{0ms, "[]", "127.0.0.9"});
  script.push_back(LoopbackBox::Send{0ms, kBox, nullptr});
  LoopbackBox box("127.0.0.1", 0, script);
  ASSERT_TRUE(box.Listening());
  RecordingEvents events;
  PROBE_SWEEP sweep;
  EXPECT_EQ(0, UdpBroadcastProbe(events, Loopback({"127.0.0.1"}, box.Port(), 1s), &sweep));
  box.Join();

  std::vector<std::string> handed;
  for (const Call& call : events.m_calls) {
    handed.push_back(call.sender + " " + call.reply);
  }
  std::vector<std::string> expected(kQenBoxIgnoredRepliesPerSender, "127.0.0.9 []");
  expected.push_back("127.0.0.1 " + kBox);
  EXPECT_EQ(expected, handed);
  ASSERT_EQ(1u, sweep.addresses.size());
  const PROBE_ADDRESS& address = sweep.addresses[0];
  ASSERT_EQ(kQenBoxReportedReplies, address.replies.size());
  EXPECT_EQ(PROBE_REPLY::Verdict::kDropped, address.replies.back().verdict);
  EXPECT_EQ(21u - kQenBoxReportedReplies, address.nMoreReplies);
}

// 60 other hosts each answer three times with an object the handler logs and
// ignores: the log holds the lines of 32 of them and one line about the rest,
// and the box's reply, read last, is still taken and logged.
TEST(UdpBroadcastProbe, ManySendersAreBoundedInTheLogPerSweep) {
  struct LoggingEvents final : CUdpClientEvents {
    bool OnReply(const std::string&, const std::string& sender, const std::string& reply) override {
      WriteDiscoveryLog(platform::Utf8ToUtf16(reply));
      if (reply == kBox) {
        WriteDiscoveryLog(u"address is not match: " + platform::Utf8ToUtf16(sender));
        return false;
      }
      WriteDiscoveryLog(u"no ip field");
      return true;
    }
  };
  std::vector<std::string> senders;
  for (int i = 0; i < 60; ++i) {
    senders.push_back("127.0.0." + std::to_string(10 + i));
  }
  std::vector<LoopbackBox::Send> script;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& sender : senders) {
      script.push_back(LoopbackBox::Send{0ms, R"({"from":"x"})", sender.c_str()});
    }
  }
  script.push_back(LoopbackBox::Send{50ms, kBox, nullptr});
  LoopbackBox box("127.0.0.1", 0, script);
  ASSERT_TRUE(box.Listening());
  LoggingEvents events;
  PROBE_SWEEP sweep;
  LogCapture log;
  EXPECT_EQ(0, UdpBroadcastProbe(events, Loopback({"127.0.0.1"}, box.Port(), 2s), &sweep));
  box.Join();

  ASSERT_EQ(2 * kQenBoxLoggedIgnoredReplies + 3, log.m_lines.size());
  EXPECT_EQ(u"no ip field", log.m_lines[2 * kQenBoxLoggedIgnoredReplies - 1]);
  EXPECT_EQ(u"32 ignored replies logged in this sweep: further ones are not logged",
            log.m_lines[2 * kQenBoxLoggedIgnoredReplies]);
  EXPECT_EQ(platform::Utf8ToUtf16(kBox), log.m_lines[2 * kQenBoxLoggedIgnoredReplies + 1]);
  EXPECT_EQ(u"address is not match: 127.0.0.1", log.m_lines.back());
  EXPECT_EQ(kQenBoxLoggedIgnoredReplies, sweep.nLoggedIgnored);
  EXPECT_EQ(180u - kQenBoxLoggedIgnoredReplies, sweep.nUnloggedIgnored);
}

// Two loopback boxes on one port: 127.0.0.1 is probed first but answers
// late, 127.0.0.2 answers at once. The first reply taken wins and ends the
// sweep; the first address's socket is closed without waiting for it.
TEST(UdpBroadcastProbe, SecondAddressAnsweringFirstWins) {
  LoopbackBox late("127.0.0.1", 0, {{400ms, kBox}});
  ASSERT_TRUE(late.Listening());
  LoopbackBox early("127.0.0.2", late.Port(), {{0ms, R"({"ip":"127.0.0.2","iptype":"dhcp"})"}});
  if (!early.Listening()) {
    GTEST_SKIP() << "port " << late.Port() << " is taken on 127.0.0.2";
  }
  RecordingEvents events;
  PROBE_SWEEP sweep;
  const Clock::time_point start = Clock::now();
  const int result = UdpBroadcastProbe(events, Loopback({"127.0.0.2", "127.0.0.1"}, late.Port(), 2s), &sweep);
  const double seconds = Seconds(Clock::now() - start);
  late.Join();
  early.Join();

  EXPECT_EQ(0, result);
  ASSERT_EQ(1u, events.m_calls.size());
  EXPECT_EQ("127.0.0.2", events.m_calls[0].broadcast);
  EXPECT_EQ("127.0.0.2", events.m_calls[0].sender);
  EXPECT_LT(seconds, 0.3);
  // Both were probed before the wait began, in text order.
  EXPECT_EQ("find qenbox", late.m_strProbe);
  EXPECT_EQ("find qenbox", early.m_strProbe);
  ASSERT_EQ(2u, sweep.addresses.size());
  EXPECT_EQ("127.0.0.1", sweep.addresses[0].strBroadcast);
  EXPECT_TRUE(sweep.addresses[0].replies.empty());
  EXPECT_FALSE(sweep.addresses[0].bWindowEnded);
  EXPECT_EQ("127.0.0.2", sweep.addresses[1].strBroadcast);
  EXPECT_EQ(PROBE_REPLY::Verdict::kTaken, sweep.addresses[1].replies.at(0).verdict);
}

// Silent addresses share one wait: three of them cost one window, not three,
// and the waiting thread sleeps rather than spins.
TEST(UdpBroadcastProbe, SilentAddressesShareOneWindow) {
  LoopbackBox a("127.0.0.1", 0, {});
  ASSERT_TRUE(a.Listening());
  // To the probe a silent box and an address where nothing listens look
  // alike, so .2 and .3 may go without one (Wine binds them only as any
  // address, which the box on .1 already holds).
  LoopbackBox b("127.0.0.2", a.Port(), {});
  LoopbackBox c("127.0.0.3", a.Port(), {});
  RecordingEvents events;
  PROBE_SWEEP sweep;
  const double cpu0 = tests::ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  const int result =
      UdpBroadcastProbe(events, Loopback({"127.0.0.1", "127.0.0.2", "127.0.0.3"}, a.Port(), 400ms), &sweep);
  const double seconds = Seconds(Clock::now() - start);
  const double cpuSeconds = tests::ProcessCpuSeconds() - cpu0;

  EXPECT_EQ(-1, result);
  EXPECT_TRUE(events.m_calls.empty());
  EXPECT_GE(seconds, 0.39);
  EXPECT_LT(seconds, 0.8);
  EXPECT_LT(cpuSeconds, 0.1);
  ASSERT_EQ(3u, sweep.addresses.size());
  for (const PROBE_ADDRESS& address : sweep.addresses) {
    SCOPED_TRACE(address.strBroadcast);
    EXPECT_TRUE(address.bWindowEnded);
    EXPECT_GE(address.waited, 400ms);
  }
}

#ifndef _WIN32
// Descriptor limits are POSIX's: Winsock's sockets are no descriptors, and
// the Windows build runs without this test (tests/windows/linux-only.txt).
// With no descriptor left, socket() fails; that shows up as the broadcast
// option failing, once per address, and the sweep goes on without waiting.
// Loopback addresses only, so nothing could leave the machine even if a
// socket were created.
TEST(UdpBroadcastProbe, SocketFailureLogsOncePerAddressAndDoesNotWait) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> fillers;
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      break;
    }
    fillers.push_back(fd);
  }
  const int openErrno = errno;

  int result = 0;
  std::vector<std::u16string> lines;
  RecordingEvents events;
  PROBE_SWEEP sweep;
  {
    LogCapture log;
    result = UdpBroadcastProbe(events, Loopback({"127.0.0.1", "127.0.0.2"}, 9, 10s), &sweep);
    lines = log.m_lines;
  }
  for (const int fd : fillers) {
    close(fd);
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));

  ASSERT_EQ(EMFILE, openErrno);
  EXPECT_EQ(-1, result);
  EXPECT_TRUE(events.m_calls.empty());
  EXPECT_FALSE(sweep.bWaited);
  EXPECT_EQ(std::vector<std::u16string>({u"Can't enable boardcast!", u"Can't enable boardcast!"}), lines);
  ASSERT_EQ(2u, sweep.addresses.size());
  EXPECT_EQ("cannot enable broadcast: Too many open files", sweep.addresses[0].strFailure);
}
#endif

}  // namespace
