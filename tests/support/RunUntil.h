#pragma once

#include <glib.h>

namespace tests {

// Runs the default main context until done() holds; false after the limit.
template <class Done>
bool RunUntil(Done done, int timeoutMs = 10000) {
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace tests
