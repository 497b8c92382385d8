// The CPU time this process has used, for tests that tell a wait that sleeps
// from one that spins. std::clock() is that on Linux, but the wall time since
// start on Windows, so there it comes from GetProcessTimes.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <ctime>

namespace tests {

inline double ProcessCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    return 0;
  }
  auto seconds = [](const FILETIME& time) {
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7;  // 100 ns ticks
  };
  return seconds(kernel) + seconds(user);
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

}  // namespace tests
