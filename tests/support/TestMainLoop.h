// The calling thread's message loop, for tests of the window queue (key 0):
// GLib's default main context on Linux, the thread's message queue on
// Windows. This header is the seam, so the tests read the same on both.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <glib.h>
#endif

#include <chrono>

namespace tests {

// Runs the calling thread's loop until pred holds or 10 s pass; pred's value.
template <typename Pred>
bool RunLoopUntil(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
#ifdef _WIN32
  while (!pred() && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
#else
  GSource* pTick = g_timeout_source_new(10);  // wakes the loop to re-check pred
  GSourceFunc keepTicking = [](gpointer) { return gboolean(G_SOURCE_CONTINUE); };
  g_source_set_callback(pTick, keepTicking, nullptr, nullptr);
  g_source_attach(pTick, nullptr);
  while (!pred() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(pTick);
  g_source_unref(pTick);
#endif
  return pred();
}

// A nested loop on the calling thread, as a modal message box runs one.
class NestedLoop {
public:
  // Dispatches until Quit is called (on this thread) or guard passes.
  void Run(std::chrono::seconds guard) {
#ifdef _WIN32
    m_bQuit = false;
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!m_bQuit && std::chrono::steady_clock::now() < deadline) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG msg;
      while (!m_bQuit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
#else
    m_pLoop = g_main_loop_new(nullptr, FALSE);
    // Ends the nested loop if the queue stops dispatching inside it.
    const guint nGuard = g_timeout_add_seconds(
        static_cast<guint>(guard.count()),
        [](gpointer pData) {
          g_main_loop_quit(static_cast<GMainLoop*>(pData));
          return gboolean(G_SOURCE_REMOVE);
        },
        m_pLoop);
    g_main_loop_run(m_pLoop);
    g_source_remove(nGuard);
    g_main_loop_unref(m_pLoop);
    m_pLoop = nullptr;
#endif
  }
  void Quit() {
#ifdef _WIN32
    m_bQuit = true;
#else
    if (m_pLoop != nullptr)
      g_main_loop_quit(m_pLoop);
#endif
  }

private:
#ifdef _WIN32
  bool m_bQuit = false;
#else
  GMainLoop* m_pLoop = nullptr;
#endif
};

}  // namespace tests
