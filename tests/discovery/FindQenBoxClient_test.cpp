#include "discovery/FindQenBoxClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using platform::ADAPTER_IPV4;
using namespace std::chrono_literals;

namespace {

// Without adapters no sweep waits, so each is followed by a pause that fills
// it up to one second; the sweep limit shows in the number of times the
// adapter list is read (once per sweep). The pauses are recorded, not slept.
TEST(FindQenBoxClient, SweepsThatCannotWaitArePacedOneSecondApart) {
  struct Row {
    const char* name;
    int32_t maxSweeps;
    bool listReadable;
    int expectedSweeps;
  };
  const Row rows[] = {
      {"default limit", kQenBoxMaxSweeps, true, 10000}, {"one sweep, no pause after it", 1, true, 1},
      {"three sweeps, unreadable list", 3, false, 3},   {"zero counts as one", 0, true, 1},
      {"negative counts as one", -5, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int sweeps = 0;
    std::vector<std::chrono::steady_clock::duration> pauses;
    FIND_SETTINGS settings;
    settings.nMaxSweeps = row.maxSweeps;
    settings.probe.adapters = [&](std::vector<ADAPTER_IPV4>& list) {
      ++sweeps;
      list.clear();
      return row.listReadable;
    };
    settings.pause = [&](std::chrono::steady_clock::duration d) { pauses.push_back(d); };
    const QENBOXCLIENTDATA data = FindQenBoxClient(0, settings);
    EXPECT_EQ(row.expectedSweeps, sweeps);
    EXPECT_TRUE(data.strIPAddress.empty());
    EXPECT_TRUE(data.strIPType.empty());
    ASSERT_EQ(static_cast<size_t>(row.expectedSweeps - 1), pauses.size());
    for (const auto& pause : pauses) {
      EXPECT_GT(pause, 900ms);
      EXPECT_LE(pause, 1000ms);
    }
  }
}

// A sweep that waited out its window is followed by the next at once.
TEST(FindQenBoxClient, SweepsThatWaitedAreNotPaced) {
  int pauses = 0;
  std::vector<int32_t> reported;
  FIND_SETTINGS settings;
  settings.nMaxSweeps = 3;
  // Nothing listens on the discard port of 127.0.0.1: every window passes silently.
  settings.probe.adapters = [](std::vector<ADAPTER_IPV4>& list) {
    list = {{"127.0.0.1", "255.255.255.255", "lo"}};
    return true;
  };
  settings.probe.nPort = 9;
  settings.probe.window = 30ms;
  settings.pause = [&](std::chrono::steady_clock::duration) { ++pauses; };
  settings.onSweep = [&](int32_t n, const PROBE_SWEEP& sweep) {
    reported.push_back(n);
    EXPECT_TRUE(sweep.bWaited);
  };
  const QENBOXCLIENTDATA data = FindQenBoxClient(0, settings);
  EXPECT_TRUE(data.strIPAddress.empty());
  EXPECT_EQ(0, pauses);
  EXPECT_EQ(std::vector<int32_t>({1, 2, 3}), reported);
}

}  // namespace
