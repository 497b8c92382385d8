// The finder against the simulated box, in a private namespace LAN.
#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/lan/LanFixture.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kBoxJson = R"({"ip":"192.0.2.20","iptype":"static"})";

// Times (epoch seconds) at which the simulator received a probe; the probe
// must be exactly the 11 bytes "find qenbox", without a trailing NUL.
std::vector<double> ProbeTimes(const std::string& simLog, const std::string& client = "192.0.2.10") {
  std::vector<double> times;
  std::istringstream lines(simLog);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" received ") == std::string::npos) {
      continue;
    }
    EXPECT_THAT(line, HasSubstr(" received 11 bytes from " + client + ":"));
    EXPECT_THAT(line, HasSubstr(": \"find qenbox\""));
    const size_t stamp = line.find("] ");
    times.push_back(std::strtod(line.c_str() + stamp + 2, nullptr));
  }
  return times;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char ch : bytes) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), ' '); }

class DiscoveryLan : public LanFixture {};

// One address, one simulator per row: what the finder prints, logs and sends.
TEST_F(DiscoveryLan, RepliesWithinOneAddress) {
  struct Row {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> findArgs;
    int exitCode;
    std::string out;
    std::vector<std::string> log;
    size_t probes;        // datagrams the box received
    std::string simSays;  // a line the simulator must have logged
    double minSeconds, maxSeconds;
  };
  const std::string noIpType = R"({"ip":"192.0.2.20"})";
  const std::string hostIp = R"({"ip":"192.0.2.20/x","iptype":"static"})";
  const std::string kForged = R"({"ip":"192.0.2.20","iptype":"\u001b]0;owned\u0007\n192.0.2.66 static"})";
  // Ignored replies leave the socket open: each sweep then waits out its
  // window (1 s here) before the next.
  const std::vector<std::string> twoShortSweeps = {"--sweeps", "2", "--timeout", "1"};
  const std::vector<Row> rows = {
      {"static box", {"--iptype", "static"}, {"--sweeps", "1"}, 0, "192.0.2.20 static\n", {}, 1, "", 0, 3},
      {"dhcp box as JSON",
       {"--iptype", "dhcp"},
       {"--sweeps", "1", "--json"},
       0,
       "{\"ip\":\"192.0.2.20\",\"iptype\":\"dhcp\"}\n",
       {},
       1,
       "",
       0,
       3},
      {"type in capitals unchanged",
       {"--iptype", "STATIC"},
       {"--sweeps", "1"},
       0,
       "192.0.2.20 STATIC\n",
       {},
       1,
       "",
       0,
       3},
      {"1024-byte reply fills the buffer",
       {"--reply-raw", Padded(kBoxJson, 1024)},
       {"--sweeps", "1"},
       0,
       "192.0.2.20 static\n",
       {},
       1,
       " sent 1024 bytes to 192.0.2.10:",
       0,
       3},
      {"reply read up to its first NUL",
       {"--reply-raw-hex", Hex(kBoxJson) + "00" + Hex("[[[")},
       {"--sweeps", "1"},
       0,
       "192.0.2.20 static\n",
       {},
       1,
       "",
       0,
       3},
      {"answer from another address",
       {"--reply-from", "192.0.2.21"},
       {"--sweeps", "1"},
       0,
       "192.0.2.20 static\n",
       {"address is not match: 192.0.2.21, 192.0.2.20"},
       1,
       "",
       0,
       3},
      {"the window is --timeout",
       {"--silent"},
       {"--sweeps", "1", "--timeout", "1.5"},
       1,
       "",
       {},
       1,
       "silent: no answer",
       1.45,
       4},
      // A parsed object without "iptype" is logged and ignored; the search goes on.
      {"no iptype is logged and ignored",
       {"--reply-raw", noIpType},
       twoShortSweeps,
       1,
       "",
       {noIpType, "no iptype field", noIpType, "no iptype field"},
       2,
       "",
       1.9,
       5},
      {"ip not an IPv4 address",
       {"--reply-raw", hostIp},
       twoShortSweeps,
       1,
       "",
       {hostIp, "ip field is not an IPv4 address", hostIp, "ip field is not an IPv4 address"},
       2,
       "",
       1.9,
       5},
      {"number root", {"--reply-raw", "42"}, twoShortSweeps, 1, "", {}, 2, "", 1.9, 5},
      // A type that would retitle the terminal and forge a second result line.
      {"control characters in the type, plain",
       {"--reply-raw", kForged},
       {"--sweeps", "1"},
       0,
       "192.0.2.20 \\x1b]0;owned\\x07\\x0a192.0.2.66 static\n",
       {},
       1,
       "",
       0,
       3},
      {"control characters in the type, JSON",
       {"--reply-raw", kForged},
       {"--sweeps", "1", "--json"},
       0,
       R"({"ip":"192.0.2.20","iptype":"\u001b]0;owned\u0007\n192.0.2.66 static"})"
       "\n",
       {},
       1,
       "",
       0,
       3},
      {"control characters in the type, --all",
       {"--reply-raw", kForged},
       {"--sweeps", "1", "--all", "--timeout", "0.5"},
       0,
       R"([{"ip":"192.0.2.20","iptype":"\u001b]0;owned\u0007\n192.0.2.66 static","from":"192.0.2.20",)"
       R"("via":"192.0.2.255"}])"
       "\n",
       {},
       1,
       "",
       0.45,
       3},
      // Longer than the 1024-byte buffer: no answer, although its first 1024
      // bytes would be a good reply.
      {"2000-byte reply",
       {"--reply-raw", Padded(kBoxJson, 2000)},
       twoShortSweeps,
       1,
       "",
       {},
       2,
       " sent 2000 bytes to 192.0.2.10:",
       1.9,
       5},
  };
  ASSERT_TRUE(CreateLan());
  ASSERT_EQ(0, RunIn(BoxNs(), {"ip", "addr", "add", "192.0.2.21/24", "dev", BoxInterface()}).nExitCode);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(StartSimulator(row.simArgs));
    const LanRunResult run = RunClient(kQenBoxFindPath, row.findArgs);
    const std::string simLog = StopSimulator();
    EXPECT_EQ(row.exitCode, run.nExitCode) << run.strErr;
    EXPECT_EQ(row.out, run.strOut);
    EXPECT_THAT(run.log, ElementsAreArray(row.log));
    EXPECT_GE(run.dSeconds, row.minSeconds);
    EXPECT_LT(run.dSeconds, row.maxSeconds);
    EXPECT_EQ(row.probes, ProbeTimes(simLog).size()) << simLog;
    EXPECT_THAT(simLog, HasSubstr(row.simSays));
  }
}

// 192.0.2.255 sorts before 198.51.100.255: a reply that is not JSON on the
// first address is ignored and the box on the second is found in the same sweep.
TEST_F(DiscoveryLan, NonJsonOnTheFirstAddressThenTheBoxOnTheSecond) {
  ASSERT_TRUE(CreateLan(/*secondLan=*/true));
  ASSERT_TRUE(StartSimulator({"--reply-raw", "hello"}, LanSide::kBox));
  ASSERT_TRUE(StartSimulator({"--ip", "198.51.100.20", "--iptype", "dhcp"}, LanSide::kBox2));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "1", "--json"});
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("{\"ip\":\"198.51.100.20\",\"iptype\":\"dhcp\"}\n", run.strOut);
  EXPECT_TRUE(run.log.empty());
  EXPECT_LT(run.dSeconds, 5.0);
  EXPECT_THAT(StopSimulator(LanSide::kBox), HasSubstr(" sent 5 bytes to 192.0.2.10:"));
  EXPECT_THAT(StopSimulator(LanSide::kBox2), HasSubstr(" received 11 bytes from 198.51.100.10:"));
}

// Every address is probed before the wait: a silent network first in text
// order no longer delays the box on the second.
TEST_F(DiscoveryLan, SilentAddressDoesNotDelayTheBox) {
  ASSERT_TRUE(CreateLan(/*secondLan=*/true));
  ASSERT_TRUE(StartSimulator({"--silent"}, LanSide::kBox));
  ASSERT_TRUE(StartSimulator({"--ip", "198.51.100.20"}, LanSide::kBox2));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "1"});
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("198.51.100.20 static\n", run.strOut);
  EXPECT_LT(run.dSeconds, 3.0);

  const std::vector<double> silent = ProbeTimes(StopSimulator(LanSide::kBox));
  const std::vector<double> found = ProbeTimes(StopSimulator(LanSide::kBox2), "198.51.100.10");
  ASSERT_EQ(1u, silent.size());
  ASSERT_EQ(1u, found.size());
  EXPECT_NEAR(0.0, found[0] - silent[0], 0.2);
}

// With nothing on either network one sweep waits one 10 s window, shared by
// both addresses, then the finder reports nothing.
TEST_F(DiscoveryLan, NoBoxReturnsEmptyAfterOneSharedWindow) {
  ASSERT_TRUE(CreateLan(/*secondLan=*/true));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "1", "--json"});
  EXPECT_EQ(1, run.nExitCode);
  EXPECT_EQ("", run.strOut);
  EXPECT_THAT(run.strErr, HasSubstr("no QenBox answered"));
  EXPECT_TRUE(run.log.empty());
  EXPECT_GE(run.dSeconds, 9.9);
  EXPECT_LT(run.dSeconds, 13.0);
}

// A desktop: a docker-like bridge and a VPN-like /32 that never answer (both
// sort before 192.0.2.255), Wi-Fi without an address and a labelled second
// address on the LAN adapter.
// The box is found at once, and --verbose names every address probed.
TEST_F(DiscoveryLan, DesktopLayoutFindsTheBoxAtOnce) {
  ASSERT_TRUE(CreateLan());
  const std::string lanIf = "vc-" + BoxInterface().substr(3);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"link", "add", "docker0", "type", "bridge"},
           {"addr", "add", "172.17.0.1/16", "brd", "+", "dev", "docker0"},
           {"link", "set", "docker0", "up"},
           // A veth end with nothing behind it stands in for the tunnel.
           {"link", "add", "vpn0", "type", "veth", "peer", "name", "vpn0peer"},
           {"addr", "add", "100.64.0.5/32", "dev", "vpn0"},
           {"link", "set", "vpn0", "up"},
           // Wi-Fi that is up but not connected: no IPv4 address, 255.255.255.255.
           {"link", "add", "wlan0", "type", "veth", "peer", "name", "wlan0peer"},
           {"link", "set", "wlan0", "up"},
           {"addr", "add", "198.51.100.99/24", "brd", "+", "dev", lanIf, "label", lanIf + ":1"}}) {
    std::vector<std::string> full = {"-n", ClientNs()};
    full.insert(full.end(), args.begin(), args.end());
    ASSERT_TRUE(RunIp(full)) << args[0] << " " << args[1] << " " << args[2];
  }
  ASSERT_TRUE(StartSimulator({}));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "1", "--verbose"});
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("192.0.2.20 static\n", run.strOut);
  EXPECT_LT(run.dSeconds, 3.0) << "the old one-at-a-time wait took 20 s here";
  EXPECT_TRUE(run.log.empty());
  std::cout << run.strErr;  // the transcript
  EXPECT_THAT(run.strErr, HasSubstr("sweep 1: 4 adapters, 4 broadcast addresses, window 10000 ms"));
  EXPECT_THAT(run.strErr, HasSubstr("wlan0 0.0.0.0/0 -> 255.255.255.255: "));
  EXPECT_THAT(run.strErr, HasSubstr("vpn0 100.64.0.5/32 -> 100.64.0.5: no answer within "));
  EXPECT_THAT(run.strErr, HasSubstr("docker0 172.17.0.1/16 -> 172.17.255.255: no answer within "));
  EXPECT_THAT(run.strErr, HasSubstr(lanIf + " 192.0.2.10/24 -> 192.0.2.255: reply from 192.0.2.20 after "));
  EXPECT_THAT(run.strErr, HasSubstr(", taken: {\"ip\":\"192.0.2.20\",\"iptype\":\"static\"}"));
  EXPECT_THAT(run.strErr, Not(HasSubstr("198.51.100")));
}

// The finder starts while the LAN link is down (every send fails) and the
// link comes up 3 s later: the sweeps are paced a second apart meanwhile, and
// the box is found soon after.
TEST_F(DiscoveryLan, LinkComingUpLaterIsProbedWithinASecond) {
  ASSERT_TRUE(CreateLan());
  const std::string lanIf = "vc-" + BoxInterface().substr(3);
  ASSERT_TRUE(RunIp({"-n", ClientNs(), "link", "set", lanIf, "down"}));
  ASSERT_TRUE(StartSimulator({}));
  bool up = false;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    up = RunIp({"-n", ClientNs(), "link", "set", lanIf, "up"});
  });
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "100", "--verbose"});
  later.join();
  EXPECT_TRUE(up);
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("192.0.2.20 static\n", run.strOut);
  EXPECT_GE(run.dSeconds, 2.9);
  EXPECT_LT(run.dSeconds, 6.0);
  EXPECT_THAT(run.strErr, HasSubstr("-> 192.0.2.255: send failed: Network is unreachable"));
  // About one sweep a second while the link was down, not thousands.
  const size_t sweeps = Count(run.strErr, "qenbox-find: sweep ");
  EXPECT_GE(sweeps, 3u);
  EXPECT_LE(sweeps, 7u) << run.strErr;
}

// A link comes up while the sweep waits on a silent adapter (the first LAN,
// whose box never answers): its box is probed at once, within the running
// sweep, instead of at the next sweep after the silent address's 10 s window.
TEST_F(DiscoveryLan, LateLinkBesideASilentAdapterIsProbedAtOnce) {
  ASSERT_TRUE(CreateLan(/*secondLan=*/true));
  const std::string boxIf = BoxInterface(LanSide::kBox2);
  const std::string clientIf = "vc2-" + boxIf.substr(4);
  ASSERT_TRUE(RunIp({"-n", ClientNs(), "link", "del", clientIf}));
  ASSERT_TRUE(StartSimulator({"--silent"}, LanSide::kBox));
  // Its address comes with the link, so it serves no HTTP.
  ASSERT_TRUE(StartSimulator({"--ip", "198.51.100.20", "--iptype", "dhcp", "--http-port", "0"}, LanSide::kBox2));

  using Clock = std::chrono::steady_clock;
  Clock::time_point upAt{};
  bool up = false;
  std::thread later([&] {
    // Into the sweep's wait on the silent address.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (ProbeTimes(SimulatorLog(LanSide::kBox)).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The box's end first: the client's end then comes up with its carrier.
    up = RunIp({"-n", ClientNs(), "link", "add", clientIf, "type", "veth", "peer", "name", boxIf, "netns",
                BoxNs(LanSide::kBox2)}) &&
        RunIp({"-n", BoxNs(LanSide::kBox2), "addr", "add", "198.51.100.20/24", "brd", "+", "dev", boxIf}) &&
        RunIp({"-n", BoxNs(LanSide::kBox2), "link", "set", boxIf, "up"}) &&
        RunIp({"-n", ClientNs(), "addr", "add", "198.51.100.10/24", "brd", "+", "dev", clientIf});
    upAt = Clock::now();
    up = up && RunIp({"-n", ClientNs(), "link", "set", clientIf, "up"});
  });
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "3", "--verbose"}, std::chrono::seconds(60));
  const Clock::time_point foundAt = Clock::now();
  later.join();
  ASSERT_TRUE(up);
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("198.51.100.20 dhcp\n", run.strOut);
  const double seconds = std::chrono::duration<double>(foundAt - upAt).count();
  std::cout << "late link found " << seconds << " s after it came up\n";
  EXPECT_LT(seconds, 2.5) << run.strErr;
  EXPECT_THAT(run.strErr, HasSubstr("qenbox-find: sweep 1: "));
  EXPECT_THAT(run.strErr, Not(HasSubstr("qenbox-find: sweep 2: ")));
  EXPECT_THAT(run.strErr, HasSubstr(" -> 198.51.100.255 (link came up, probed "));
  EXPECT_TRUE(run.log.empty());
}

// A stateful firewall in the client namespace that accepts only established
// and related traffic drops the box's answer: it comes from the box, not from
// the broadcast address probed. Nothing is found, and --verbose says why.
// With the README's nftables allowance added, the box is found.
TEST_F(DiscoveryLan, DefaultDenyFirewallHidesTheBoxUntilTheReadmesAllowance) {
  if (access("/usr/sbin/nft", X_OK) != 0) {
    GTEST_SKIP() << "nft is not installed (package nftables)";
  }
  std::string allowance;
  std::istringstream readme(ReadLanFile(std::string(QENBOX_SOURCE_DIR) + "/README.md"));
  for (std::string line; std::getline(readme, line) && allowance.empty();) {
    if (line.find("sudo nft add rule ") != std::string::npos) {
      allowance = line.substr(line.find("nft add rule "));
      allowance = allowance.substr(0, allowance.find("  #"));
    }
  }
  ASSERT_NE("", allowance) << "the README gives no nftables allowance";
  ASSERT_TRUE(CreateLan());
  ASSERT_TRUE(StartSimulator({}));
  for (const std::vector<std::string>& rule : std::vector<std::vector<std::string>>{
           {"nft", "add", "table", "inet", "filter"},
           {"nft", "add", "chain", "inet", "filter", "input", "{", "type", "filter", "hook", "input", "priority", "0",
            ";", "policy", "drop", ";", "}"},
           {"nft", "add", "rule", "inet", "filter", "input", "ct", "state", "established,related", "accept"},
           {"nft", "add", "rule", "inet", "filter", "input", "iif", "lo", "accept"}}) {
    const LanRunResult added = RunIn(ClientNs(), rule);
    ASSERT_EQ(0, added.nExitCode) << added.strErr;
  }
  const LanRunResult dropped = RunClient(kQenBoxFindPath, {"--sweeps", "2", "--timeout", "1", "--verbose"});
  EXPECT_EQ(1, dropped.nExitCode);
  EXPECT_EQ("", dropped.strOut);
  EXPECT_THAT(StopSimulator(), HasSubstr(" sent 37 bytes to 192.0.2.10:"));
  EXPECT_THAT(dropped.strErr, HasSubstr("-> 192.0.2.255: no answer within "));
  EXPECT_THAT(dropped.strErr,
              HasSubstr("no QenBox answered\nqenbox-find: nothing came back on any adapter. A firewall may drop the "
                        "box's answers: allow incoming UDP from source port 9269"));

  std::vector<std::string> argv;
  std::istringstream words(allowance);
  for (std::string word; words >> word;)
    argv.push_back(word);
  const LanRunResult allowed = RunIn(ClientNs(), argv);
  ASSERT_EQ(0, allowed.nExitCode) << allowance << ": " << allowed.strErr;
  ASSERT_TRUE(StartSimulator({}));
  const LanRunResult found = RunClient(kQenBoxFindPath, {"--sweeps", "1", "--verbose"});
  EXPECT_EQ(0, found.nExitCode) << found.strErr;
  EXPECT_EQ("192.0.2.20 static\n", found.strOut);
  EXPECT_THAT(found.strErr, Not(HasSubstr("A firewall may drop")));
}

// The window's search spends its sweeps (one of 0.5 s here) with no box on
// the LAN and starts a new one each time; the box that appears later is
// found and shown.
TEST_F(DiscoveryLan, WindowSearchesAgainWhenItsSweepsAreSpent) {
  ASSERT_TRUE(CreateLan());
  bool started = false;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    started = StartSimulator({"--iptype", "dhcp"});
  });
  const LanRunResult run = RunClient(LAN_WINDOW_CLIENT_PATH, {"1", "500", "20"}, std::chrono::seconds(40));
  later.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(0, run.nExitCode) << run.strOut << run.strErr;
  EXPECT_THAT(run.strOut, HasSubstr("page 104\nsearch 1\nsearch 2\nsearch 3\n"));
  EXPECT_THAT(run.strOut, HasSubstr("\npage 131\n"));
  EXPECT_EQ(1u, Count(run.strOut, "page 104")) << "the searching page stays, it is not reloaded";
  EXPECT_LT(run.dSeconds, 10.0);
  EXPECT_TRUE(run.log.empty());
}

// Another host answers "{}" and then a text that is not JSON, ahead of the
// box (which answers 200 ms late): both are ignored and the box is found.
TEST_F(DiscoveryLan, StrangersAnsweringFirstDoNotHideTheBox) {
  ASSERT_TRUE(CreateLan());
  ASSERT_EQ(0, RunIn(BoxNs(), {"ip", "addr", "add", "192.0.2.21/24", "dev", BoxInterface()}).nExitCode);
  ASSERT_TRUE(StartSimulator({"--stranger", "192.0.2.21", "--stranger-reply", "{}", "--stranger-reply", "not json",
                              "--reply-delay-ms", "200"}));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--sweeps", "1", "--verbose"});
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ("192.0.2.20 static\n", run.strOut);
  EXPECT_LT(run.dSeconds, 3.0);
  EXPECT_THAT(run.log, ElementsAreArray({"{}", "no ip field"}));
  EXPECT_THAT(run.strErr, HasSubstr("reply from 192.0.2.21 after "));
  EXPECT_THAT(run.strErr, HasSubstr(", ignored: {}; reply from 192.0.2.21 after "));
  EXPECT_THAT(run.strErr, HasSubstr(", ignored: not json; reply from 192.0.2.20 after "));
  const std::string simLog = StopSimulator();
  EXPECT_THAT(simLog, HasSubstr("as the stranger 192.0.2.21: \"{}\""));
}

// --all waits out the window and lists the boxes of both LANs.
TEST_F(DiscoveryLan, AllListsTheBoxesOfTwoLans) {
  ASSERT_TRUE(CreateLan(/*secondLan=*/true));
  ASSERT_TRUE(StartSimulator({}, LanSide::kBox));
  // Later, so the list's order is fixed.
  ASSERT_TRUE(StartSimulator({"--ip", "198.51.100.20", "--iptype", "dhcp", "--reply-delay-ms", "300"}, LanSide::kBox2));
  const LanRunResult run = RunClient(kQenBoxFindPath, {"--all", "--timeout", "1"});
  EXPECT_EQ(0, run.nExitCode) << run.strErr;
  EXPECT_EQ(R"([{"ip":"192.0.2.20","iptype":"static","from":"192.0.2.20","via":"192.0.2.255"},)"
            R"({"ip":"198.51.100.20","iptype":"dhcp","from":"198.51.100.20","via":"198.51.100.255"}])"
            "\n",
            run.strOut);
  EXPECT_GE(run.dSeconds, 0.95);
  EXPECT_LT(run.dSeconds, 4.0);

  StopSimulator(LanSide::kBox);
  StopSimulator(LanSide::kBox2);
  const LanRunResult none = RunClient(kQenBoxFindPath, {"--all", "--timeout", "1", "--sweeps", "1"});
  EXPECT_EQ(1, none.nExitCode);
  EXPECT_EQ("[]\n", none.strOut);
}

// The example lines of the OUTPUT section of qenbox-find(1), in order, with
// the roff escapes the page uses turned back into text.
std::vector<std::string> ManPageOutputExamples() {
  std::ifstream in(std::string(QENBOX_SOURCE_DIR) + "/docs/man/qenbox-find.1");
  std::vector<std::string> examples;
  bool inOutput = false;
  bool inExample = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inOutput = line == ".SH OUTPUT";
    } else if (inOutput && line == ".EX") {
      inExample = true;
    } else if (line == ".EE") {
      inExample = false;
    } else if (inOutput && inExample) {
      for (const auto& [escape, text] : {std::pair<std::string, std::string>{"\\(dq", "\""}, {"\\-", "-"}}) {
        for (size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at + text.size())) {
          line.replace(at, escape.size(), text);
        }
      }
      examples.push_back(line + "\n");
    }
  }
  return examples;
}

// The page states the output format once, with an example of each form; the
// finder must print exactly those for the simulator's default box.
TEST_F(DiscoveryLan, ManPageOutputExamplesAreWhatTheFinderPrints) {
  const std::vector<std::string> examples = ManPageOutputExamples();
  ASSERT_EQ(3u, examples.size()) << "plain, --json and --all";
  ASSERT_TRUE(CreateLan());
  ASSERT_TRUE(StartSimulator({}));
  const std::vector<std::string> forms[] = {
      {"--sweeps", "1"}, {"--sweeps", "1", "--json"}, {"--sweeps", "1", "--all", "--timeout", "0.5"}};
  for (size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(examples[i]);
    const LanRunResult run = RunClient(kQenBoxFindPath, forms[i]);
    EXPECT_EQ(0, run.nExitCode) << run.strErr;
    EXPECT_EQ(examples[i], run.strOut);
  }
  // The usage does not restate the format; it points at the page.
  EXPECT_THAT(RunClient(kQenBoxFindPath, {"--help"}).strOut, HasSubstr("qenbox-find(1)"));
}

}  // namespace
