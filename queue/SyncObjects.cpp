/*
 * Lock objects: CQenSingleLock locks its object with an endless wait when built and unlocks it
 * when destroyed; a critical section wraps a mutex, and a plain sync object waits on its event.
 */
#include "queue/SyncObjects.h"

bool CQenSyncObject::Lock(uint32_t dwTimeout) {
  // With no event, Lock fails at once.
  if (!m_hObject)
    return false;
  return m_hObject->Wait(dwTimeout);
}

bool CQenSyncObject::Unlock(int32_t, int32_t*) { return true; }

CQenSyncObject::~CQenSyncObject() = default;

bool CQenCriticalSectionObject::Lock(uint32_t) {
  m_sect.lock();
  return true;
}

bool CQenCriticalSectionObject::Unlock() {
  m_sect.unlock();
  return true;
}

bool CQenEventObject::Unlock() { return true; }

CQenSingleLock::CQenSingleLock(CQenSyncObject* pObject)
    : m_pObject(pObject), m_bAcquired(pObject != nullptr && pObject->Lock(INFINITE)) {}

CQenSingleLock::~CQenSingleLock() { Unlock(); }

bool CQenSingleLock::Unlock() {
  // m_bAcquired clears only when the object's Unlock succeeds, so the destructor does not unlock
  // twice.
  if (m_bAcquired)
    m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
