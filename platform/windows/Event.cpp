/*
 * Wraps an auto-reset Win32 event that starts unsignalled: Set releases one Wait, which is true
 * only when signalled within ms.
 */
#include "platform/Event.h"

#include "platform/windows/Win32.h"

namespace platform {

Event::Event() : m_hEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Event::~Event() {
  if (m_hEvent != nullptr) {
    ::CloseHandle(m_hEvent);
  }
}

bool Event::Wait(uint32_t ms) { return ::WaitForSingleObject(m_hEvent, ms) == WAIT_OBJECT_0; }

void Event::Set() { ::SetEvent(m_hEvent); }

}  // namespace platform
