// Shared by the http tests: no proxy from the environment, and the box
// simulator as a child process on 127.0.0.1.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "global/PathUtils.h"
#include "tests/support/FreePort.h"
#include "tests/support/ScopedLogPath.h"
#include "tests/support/U8.h"

// Passed to posix_spawn, so the simulator inherits the test's environment, with the proxy
// variables already cleared.
extern char** environ;

namespace httptest {

// Nothing of ours may reach a proxy by accident.
inline bool ClearProxyEnvironment() {
  // Both spellings are cleared, since either case of these names may be honoured.
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  return true;
}
// Set during static initialisation of every test binary that includes this header, so the
// variables are gone before any test runs.
inline const bool kProxyCleared = ClearProxyEnvironment();

// A non-empty QENBOX_SIM_PATH wins. Otherwise "../" is added directly to GetExeFolder's text,
// which therefore has to end in a separator.
inline std::string SimulatorPath() {
  if (const char* path = getenv("QENBOX_SIM_PATH"); path != nullptr && *path != '\0')
    return path;
  return tests::U8(GetExeFolder()) + "../tools/qenbox-sim/qenbox-sim";
}

// qenbox-sim on 127.0.0.1 with a port of its own; stopped at the end of scope.
class Simulator {
public:
  // Up to five launches, stopping at the first that produces a running child; each launch draws
  // fresh ports.
  explicit Simulator(const std::vector<std::string>& extra) {
    for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt)
      Launch(extra);
  }
  // Stops first so the child is reaped, then deletes its log file.
  ~Simulator() {
    Stop();
    if (!m_logPath.empty())
      unlink(m_logPath.c_str());
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool Running() const { return m_pid > 0; }
  uint16_t Port() const { return m_port; }

  // SIGTERM, then a blocking wait. Setting m_pid to -1 stops a second Stop or the destructor from
  // signalling again. The log is returned even when nothing was running.
  std::string Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
    return Log();
  }

  std::string Log() const { return tests::ReadBytes(m_logPath); }

private:
  // The simulator's stderr (fd 2) goes to a file named after this process and the HTTP port, so
  // parallel test processes keep separate logs. Extra arguments come after the defaults.
  void Launch(const std::vector<std::string>& extra) {
    m_port = tests::FreePort();
    std::vector<std::string> args = {SimulatorPath(),
                                     "--ip",
                                     "127.0.0.1",
                                     "--udp-port",
                                     std::to_string(tests::FreePort(SOCK_DGRAM)),
                                     "--http-port",
                                     std::to_string(m_port),
                                     "--restart-s",
                                     "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings in args, which stay alive until posix_spawn has returned.
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    m_logPath = "/tmp/qenbox-sim-" + std::to_string(getpid()) + "-" + std::to_string(m_port) + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return;
    }
    // Polls every 10 ms for up to 5 s. A child that exits lost its port; a successful connect
    // means it is ready, and only then is m_pid set.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return;  // it exited (port taken): try again
      if (tests::CanConnect(m_port)) {
        m_pid = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the deadline the child is killed and reaped, and m_pid stays -1, so the constructor's
    // loop tries again.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // Stays -1 until a launch is accepted; Running and Stop both depend on it.
  pid_t m_pid = -1;
  uint16_t m_port = 0;
  std::string m_logPath;
};

}  // namespace httptest
