#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tests {

// Holds the threads that Wait() until the test opens it, so a test waits on an
// event rather than on a guessed sleep. A wait gives up after the limit, so
// that a test that fails before opening still ends.
class Gate {
public:
  bool Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [this] { return m_bOpen; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bOpen = true;
    }
    m_cv.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bOpen = false;
};

}  // namespace tests
