/*
 * Runs probe sweeps back to back, each inside its own CWinsockInit scope. After each sweep onSweep
 * sees its report, and the loop stops on a taken reply (result 0), on enough(), or at the limit. A
 * sweep that waited on nothing is spaced out by idleSweepPeriod.
 */
#include "discovery/FindQenBoxClient.h"

#include <thread>

#include "discovery/FindEvents.h"
#include "discovery/WinsockInit.h"

QENBOXCLIENTDATA FindQenBoxClient(int32_t nUnused) { return FindQenBoxClient(nUnused, FIND_SETTINGS{}); }

QENBOXCLIENTDATA FindQenBoxClient(int32_t /*nUnused*/, const FIND_SETTINGS& settings) {
  CEvents events;
  RunProbeSweeps(events, settings, nullptr);
  return events.m_box;
}

int RunProbeSweeps(CUdpClientEvents& events, const FIND_SETTINGS& settings, const std::function<bool()>& enough) {
  using Clock = std::chrono::steady_clock;
  PROBE_SWEEP sweep;
  int result = -1;
  for (int32_t n = 0;;) {
    const Clock::time_point start = Clock::now();
    {
      CWinsockInit winsock;
      result = UdpBroadcastProbe(events, settings.probe, &sweep);
    }
    ++n;
    if (settings.onSweep) {
      settings.onSweep(n, sweep);
    }
    // n is already counted here, so an nMaxSweeps of 0 or below still runs exactly one sweep.
    if (result == 0 || (enough && enough()) || n >= settings.nMaxSweeps) {
      break;
    }
    if (!sweep.bWaited) {
      // Measured from the sweep's start: with the default 1000 ms, a sweep that returned after 30
      // ms pauses 970 ms, and one that took longer does not pause.
      const Clock::duration left = start + settings.idleSweepPeriod - Clock::now();
      if (left > Clock::duration::zero()) {
        if (settings.pause) {
          settings.pause(left);
        } else {
          std::this_thread::sleep_for(left);
        }
      }
    }
  }
  return result;
}
