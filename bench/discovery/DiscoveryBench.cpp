// Times whole processes: each command of the list run --rounds times,
// interleaved so all see the same machine load; prints the median and p90
// wall time and the median CPU time (user + system) of each.
//   discovery-bench [--rounds N] [--exit N] NAME=COMMAND... (COMMAND split at
//   blanks; --exit: the status each run must end with, default 0)
// Run only inside the namespace LAN of run-bench.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string strName;
  std::vector<std::string> argv;
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  int nFailures = 0;
};

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// One run: wall and CPU time in ms; false when it did not exit with status.
bool RunOnce(const std::vector<std::string>& argv, int exitStatus, double& wallMs, double& cpuMs) {
  std::vector<std::string> copy = argv;
  std::vector<char*> raw;
  for (std::string& arg : copy) {
    raw.push_back(arg.data());
  }
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == exitStatus;
}

double At(std::vector<double> values, double q) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 100;
  int exitStatus = 0;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) {
      exitStatus = std::atoi(argv[++i]);
      continue;
    }
    const char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) {
      std::fputs("usage: discovery-bench [--rounds N] [--exit N] NAME=COMMAND...\n", stderr);
      return 2;
    }
    Command command;
    command.strName.assign(argv[i], static_cast<size_t>(eq - argv[i]));
    std::istringstream words(eq + 1);
    for (std::string word; words >> word;) {
      command.argv.push_back(word);
    }
    commands.push_back(command);
  }
  if (commands.empty() || rounds < 1) {
    std::fputs("usage: discovery-bench [--rounds N] [--exit N] NAME=COMMAND...\n", stderr);
    return 2;
  }
  const int warmUp = std::min(5, rounds);
  for (int i = 0; i < warmUp + rounds; ++i) {
    for (Command& command : commands) {
      double wall = 0;
      double cpu = 0;
      if (!RunOnce(command.argv, exitStatus, wall, cpu)) {
        ++command.nFailures;
      }
      if (i >= warmUp) {
        command.wallMs.push_back(wall);
        command.cpuMs.push_back(cpu);
      }
    }
  }
  for (const Command& command : commands) {
    std::printf("  %-34s wall median %8.2f ms  p90 %8.2f ms   CPU median %6.2f ms%s\n", command.strName.c_str(),
                At(command.wallMs, 0.5), At(command.wallMs, 0.9), At(command.cpuMs, 0.5),
                command.nFailures != 0 ? ("   (" + std::to_string(command.nFailures) + " runs failed!)").c_str() : "");
  }
  return 0;
}
