/*
 * Builds each test's namespace LAN by running the `ip` tool as child processes, and drives the
 * simulator and the client programs inside it. Spawn starts every child with its output redirected
 * to files, and WaitUntil polls the child against a deadline and kills it when time runs out;
 * RunIp, StartSimulator, RunIn and RunClient all rest on these two. SetUp must run first, because
 * it fixes the id that every namespace and interface name carries and the temporary folder that
 * holds the logs. TearDown stops the simulators, deletes the recorded namespaces newest first and
 * removes the folder.
 */
#include "tests/lan/LanFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/FileBytes.h"
#include "tests/support/LogReader.h"

// posix_spawnp passes this environment to every child, so the children inherit the parent's PATH,
// and that is how the bare name "ip" is found.
extern char** environ;

const char* const kQenBoxSimPath = QENBOX_SIM_PATH;
const char* const kQenBoxFindPath = QENBOX_FIND_PATH;
#ifdef QENBOX_SETIP_PATH
const char* const kQenBoxSetIpPath = QENBOX_SETIP_PATH;
#else
const char* const kQenBoxSetIpPath = "";
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with stdin from /dev/null and stdout/stderr into the files
// (the same file for both when errPath is empty); -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errPath.empty()) {
    // dup2 of descriptor 1 onto 2 makes stderr write into the file opened for stdout, interleaved
    // in the order the child writes.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // The strings are copied because posix_spawnp takes non-const char pointers, and the trailing
  // null ends the argument list.
  std::vector<std::string> copy = argv;
  std::vector<char*> raw;
  for (std::string& arg : copy) {
    raw.push_back(arg.data());
  }
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for pid until the deadline; kills it then. The exit code, or -1.
int WaitUntil(pid_t pid, Clock::time_point deadline, bool& timedOut) {
  timedOut = false;
  int status = 0;
  for (;;) {
    // With WNOHANG the call returns 0 while the child still runs, so the loop polls every 5 ms and
    // never blocks past the deadline.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0) {
      return -1;
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
      // The blocking waitpid after SIGKILL reaps the child, and its status then reports a signal,
      // so the function returns -1.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exit codes 0 to 255 come back as they are, and a death by signal maps to -1, which no exit
  // code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool RunIp(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Both output streams of the `ip` call go to /dev/null, so only its exit code counts, and a call
  // that hangs is killed after 20 seconds.
  const pid_t pid = Spawn(argv, "/dev/null", "");
  if (pid < 0) {
    return false;
  }
  bool timedOut = false;
  return WaitUntil(pid, Clock::now() + std::chrono::seconds(20), timedOut) == 0;
}

std::string ReadLanFile(const std::string& path) { return tests::ReadBytes(path); }

void LanFixture::SetUp() {
  if (geteuid() != 0) {
    GTEST_SKIP() << "namespace LAN tests need root (ip netns add); run them as root";
  }
  // The counter is shared by all fixtures in the process: with pid 4711 the first fixture gets
  // "4711a" and the second "4711b". The 27th wraps back to "4711a". "vc2-" plus a seven-digit pid
  // plus the letter is 12 characters.
  static int counter = 0;
  // The pid and a letter per fixture in this process: unique, and short
  // enough for interface names (at most 15 characters).
  m_strId = std::to_string(getpid()) + static_cast<char>('a' + counter++ % 26);
  char dir[] = "/tmp/qenbox-lan-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  m_strTempDir = dir;
}

void LanFixture::TearDown() {
  Stop(m_box);
  Stop(m_box2);
  // Deleting a namespace also removes the veth ends inside it, together with their peers.
  for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it) {
    Ip({"netns", "del", *it});
  }
  m_namespaces.clear();
  // A veth pair that never reached its namespaces stays here; remove it too.
  if (!m_strId.empty()) {
    Ip({"link", "del", "vc-" + m_strId});
    Ip({"link", "del", "vc2-" + m_strId});
  }
  if (!m_strTempDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_strTempDir, ignored);
  }
}

bool LanFixture::Ip(const std::vector<std::string>& args) { return RunIp(args); }

bool LanFixture::LinkPair(const std::string& clientIf, const std::string& boxIf, const std::string& boxNs,
                          const std::string& clientAddr, const std::string& boxAddr) {
  // The box namespace is recorded right after it is created, so TearDown deletes it even when a
  // later step of the chain fails.
  if (!Ip({"netns", "add", boxNs})) {
    return false;
  }
  m_namespaces.push_back(boxNs);
  return Ip({"link", "add", clientIf, "type", "veth", "peer", "name", boxIf}) &&
      Ip({"link", "set", clientIf, "netns", m_strClientNs}) && Ip({"link", "set", boxIf, "netns", boxNs}) &&
      Ip({"-n", m_strClientNs, "addr", "add", clientAddr, "brd", "+", "dev", clientIf}) &&
      Ip({"-n", boxNs, "addr", "add", boxAddr, "brd", "+", "dev", boxIf}) &&
      Ip({"-n", m_strClientNs, "link", "set", clientIf, "up"}) && Ip({"-n", boxNs, "link", "set", boxIf, "up"}) &&
      Ip({"-n", boxNs, "link", "set", "lo", "up"});
}

bool LanFixture::CreateLan(bool secondLan) {
  // The client name is set before the add, but it is recorded for deletion only once the add has
  // succeeded.
  m_strClientNs = "qbc-" + m_strId;
  bool ok = Ip({"netns", "add", m_strClientNs});
  if (ok) {
    m_namespaces.push_back(m_strClientNs);
    ok = Ip({"-n", m_strClientNs, "link", "set", "lo", "up"}) &&
        LinkPair("vc-" + m_strId, BoxInterface(LanSide::kBox), BoxNs(LanSide::kBox), "192.0.2.10/24", "192.0.2.20/24");
  }
  if (ok && secondLan) {
    ok = LinkPair("vc2-" + m_strId, BoxInterface(LanSide::kBox2), BoxNs(LanSide::kBox2), "198.51.100.10/24",
                  "198.51.100.20/24");
  }
  EXPECT_TRUE(ok) << "could not create the namespace LAN " << m_strId;
  return ok;
}

std::string LanFixture::BoxNs(LanSide side) const { return (side == LanSide::kBox ? "qbb-" : "qbb2-") + m_strId; }

std::string LanFixture::BoxInterface(LanSide side) const { return (side == LanSide::kBox ? "vb-" : "vb2-") + m_strId; }

bool LanFixture::StartSimulator(const std::vector<std::string>& args, LanSide side) {
  Background& sim = Sim(side);
  // Stopping first lets a test start a side's simulator again with new arguments without leaving
  // the old process running.
  Stop(sim);
  sim.strOutPath = m_strTempDir + (side == LanSide::kBox ? "/sim-box.log" : "/sim-box2.log");
  std::vector<std::string> argv = {"ip", "netns", "exec", BoxNs(side), kQenBoxSimPath};
  argv.insert(argv.end(), args.begin(), args.end());
  sim.pid = Spawn(argv, sim.strOutPath, "");
  if (sim.pid < 0) {
    ADD_FAILURE() << "cannot start " << kQenBoxSimPath;
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // The simulator counts as ready once its log contains " listening on "; the log is polled
    // every 10 ms for up to 10 seconds.
    if (ReadLanFile(sim.strOutPath).find(" listening on ") != std::string::npos) {
      return true;
    }
    int status = 0;
    // A child that exits before it listens is reaped here, and its pid is cleared so that the Stop
    // below sends no signal.
    if (waitpid(sim.pid, &status, WNOHANG) == sim.pid) {
      sim.pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the simulator did not start listening:\n" << ReadLanFile(sim.strOutPath);
  Stop(sim);
  return false;
}

std::string LanFixture::StopSimulator(LanSide side) {
  Background& sim = Sim(side);
  Stop(sim);
  return ReadLanFile(sim.strOutPath);
}

std::string LanFixture::SimulatorLog(LanSide side) const { return ReadLanFile(Sim(side).strOutPath); }

void LanFixture::Stop(Background& process) {
  if (process.pid <= 0) {
    return;
  }
  // SIGTERM is sent first and the process gets 5 seconds to exit; after that WaitUntil kills it
  // with SIGKILL.
  kill(process.pid, SIGTERM);
  bool timedOut = false;
  WaitUntil(process.pid, Clock::now() + std::chrono::seconds(5), timedOut);
  process.pid = -1;
}

LanRunResult LanFixture::RunIn(const std::string& ns, const std::vector<std::string>& argv,
                               std::chrono::seconds limit) {
  LanRunResult result;
  const std::string base = m_strTempDir + "/run" + std::to_string(++m_nRuns);
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  const auto start = Clock::now();
  const pid_t pid = Spawn(full, base + ".out", base + ".err");
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << argv.at(0);
    return result;
  }
  // The deadline counts from just before the spawn, and dSeconds measures the same span, including
  // the kill and reap after a timeout.
  result.nExitCode = WaitUntil(pid, start + limit, result.bTimedOut);
  result.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.strOut = ReadLanFile(base + ".out");
  result.strErr = ReadLanFile(base + ".err");
  return result;
}

LanRunResult LanFixture::RunClient(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::seconds limit) {
  // m_nRuns + 1 is the number RunIn takes next, so after two earlier runs the client sits in
  // client3 and writes its output to run3.out and run3.err.
  const std::filesystem::path dir = m_strTempDir + "/client" + std::to_string(m_nRuns + 1);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::filesystem::path copy = dir / std::filesystem::path(program).filename();
  // copy_file without an overwrite option fails when the target already exists; on failure a
  // default result with exit code -1 and no output is returned.
  if (!std::filesystem::copy_file(program, copy, error)) {
    ADD_FAILURE() << "cannot copy " << program << ": " << error.message();
    return {};
  }
  chmod(copy.c_str(), 0755);
  std::vector<std::string> argv = {copy.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  LanRunResult result = RunIn(m_strClientNs, argv, limit);
  // The log is read from the per-run folder only after the run has ended.
  result.log = tests::ReadLogMessages((dir / "QenBoxClient.log").string());
  return result;
}
