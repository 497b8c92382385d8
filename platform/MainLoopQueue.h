// A first-in-first-out queue of items drained by the message loop of the
// thread that creates it: on Linux a GLib source, the stand-in for a hidden
// window that receives posted messages on the user-interface thread; on
// Windows that hidden window itself.
#pragma once

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace platform {

struct MainLoopQueueState;

class MainLoopQueue {
public:
  using ItemFn = void (*)(void* pItem);

  // Attaches to the calling thread's thread-default main context (Linux) or
  // message loop (Windows). pfnRun gets
  // each item on that thread, one per dispatch, in posting order; pfnDiscard
  // gets the items that are still pending when the queue is destroyed.
  MainLoopQueue(ItemFn pfnRun, ItemFn pfnDiscard);
  // Detaches from the loop and discards what is pending. Must not race with Post.
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Callable from any thread; wakes the owning loop. false when the queue no
  // longer accepts items (the caller keeps the item).
  bool Post(void* pItem);

private:
#if defined(_WIN32)
  void* m_hWnd = nullptr;  // the hidden window's HWND
  MainLoopQueueState* m_pState = nullptr;
#else
  GMainContext* m_pContext = nullptr;
  GSource* m_pSource = nullptr;
  MainLoopQueueState* m_pState = nullptr;  // lives inside m_pSource
#endif
};

}  // namespace platform
