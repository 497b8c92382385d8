// The one entry point of discovery.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "discovery/QenBoxClientData.h"
#include "discovery/UdpBroadcastProbe.h"

constexpr int32_t kQenBoxMaxSweeps = 10000;

// How the sweeps run. The defaults are the window's.
struct FIND_SETTINGS {
  int32_t nMaxSweeps = kQenBoxMaxSweeps;  // values below 1 count as 1
  PROBE_SETTINGS probe;
  // A sweep that waited on nothing (no adapter, or every send failed) is
  // followed by the next no sooner than this after its start, so that a link
  // coming up later is probed soon and the sweeps are not spent in a spin.
  std::chrono::milliseconds idleSweepPeriod{1000};
  // Sleeps the given time; tests record it instead.
  std::function<void(std::chrono::steady_clock::duration)> pause;
  // Called after each sweep (numbered from 1) with what it did.
  std::function<void(int32_t nSweep, const PROBE_SWEEP& sweep)> onSweep;
};

// Repeats probe sweeps until a reply is taken or 10000 sweeps have passed,
// and gives what the reply carries: all empty when none was taken. nUnused has
// no effect. Blocks (up to about 10 s per sweep): call it on a worker thread.
QENBOXCLIENTDATA FindQenBoxClient(int32_t nUnused);
QENBOXCLIENTDATA FindQenBoxClient(int32_t nUnused, const FIND_SETTINGS& settings);

// The sweep loop behind it: sweeps with events until one returns 0, enough()
// says so after a sweep, or the limit is reached. The sweep's result.
int RunProbeSweeps(CUdpClientEvents& events, const FIND_SETTINGS& settings, const std::function<bool()>& enough);
