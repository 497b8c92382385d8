/*
 * Runs posted items from the message loop of the thread that owns a hidden message-only window,
 * which a registered message wakes. Post appends the item under the mutex and posts one message
 * per item. The window procedure pops one item per message and calls pfnRun on it. The window
 * reaches the state block through GWLP_USERDATA, and the queue owns that block. The destructor
 * closes the queue, hands leftover items to pfnDiscard and destroys the window.
 */
#include "platform/MainLoopQueue.h"

#include "platform/windows/Win32.h"

#include <deque>
#include <memory>
#include <mutex>

namespace platform {

struct MainLoopQueueState {
  std::mutex mutex;
  std::deque<void*> items;
  // Once set, Post refuses items and the window runs none.
  bool bClosed = false;
  MainLoopQueue::ItemFn pfnRun = nullptr;
  MainLoopQueue::ItemFn pfnDiscard = nullptr;
};

namespace {

constexpr wchar_t kClassName[] = L"CQenQueuedThreadWindow";

UINT ExecuteMessage() {
  // Registered on first use, so every queue shares the same message number.
  static const UINT message = ::RegisterWindowMessageW(L"UM_EXECUTE_ACTION");
  return message;
}

// One item per message, popped under the lock and run outside it: an item may
// run a nested message loop that dispatches this window again.
LRESULT CALLBACK QueueWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != ExecuteMessage()) {
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
  }
  auto* pState = reinterpret_cast<MainLoopQueueState*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // Null once the destructor has detached the state; messages still queued then do nothing.
  if (pState == nullptr) {
    return 0;
  }
  void* pItem = nullptr;
  MainLoopQueue::ItemFn pfnRun = nullptr;
  {
    std::lock_guard<std::mutex> lock(pState->mutex);
    // A message can arrive after its item was taken back by Post or by the destructor, so an empty
    // queue here is expected.
    if (pState->bClosed || pState->items.empty()) {
      return 0;
    }
    pItem = pState->items.front();
    pState->items.pop_front();
    pfnRun = pState->pfnRun;
  }
  pfnRun(pItem);
  return 0;
}

void RegisterQueueClass() {
  // Registered once per process. If registration fails, window creation below fails and the queue
  // starts closed.
  static const bool registered = [] {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QueueWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

MainLoopQueue::MainLoopQueue(ItemFn pfnRun, ItemFn pfnDiscard) {
  auto pState = std::make_unique<MainLoopQueueState>();
  pState->pfnRun = pfnRun;
  pState->pfnDiscard = pfnDiscard;
  RegisterQueueClass();
  // A message-only window: never shown, never enumerated.
  HWND hWnd =
      ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (hWnd == nullptr) {
    // Posting then fails, and the caller keeps its items.
    pState->bClosed = true;
  } else {
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pState.get()));
  }
  m_hWnd = hWnd;
  m_pState = pState.release();
}

MainLoopQueue::~MainLoopQueue() {
  std::deque<void*> pending;
  {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->bClosed = true;
    // Swapped out under the lock, so pfnDiscard runs with the lock released.
    pending.swap(m_pState->items);
  }
  for (void* pItem : pending) {
    m_pState->pfnDiscard(pItem);
  }
  if (m_hWnd != nullptr) {
    ::SetWindowLongPtrW(static_cast<HWND>(m_hWnd), GWLP_USERDATA, 0);
    ::DestroyWindow(static_cast<HWND>(m_hWnd));
  }
  // Freed last, after the window has been detached from it.
  std::unique_ptr<MainLoopQueueState> owned(m_pState);
}

bool MainLoopQueue::Post(void* pItem) {
  {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (m_pState->bClosed) {
      return false;
    }
    m_pState->items.push_back(pItem);
  }
  if (!::PostMessageW(static_cast<HWND>(m_hWnd), ExecuteMessage(), 0, 0)) {
    // The item stays with the caller when the wake-up cannot be posted.
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    // The item is removed only while it is still last, since another thread may have appended
    // after it.
    if (!m_pState->items.empty() && m_pState->items.back() == pItem) {
      m_pState->items.pop_back();
    }
    return false;
  }
  return true;
}

}  // namespace platform
