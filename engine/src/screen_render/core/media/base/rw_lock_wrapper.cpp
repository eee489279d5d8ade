/*
 * Turns a standard exception from allocating or constructing the lock into a null return.
 */
#include "core/media/base/rw_lock_wrapper.h"

#include <exception>

#include "common/logger.h"

RWLockWrapper* RWLockWrapper::Create() {
  try {
    return new RWLockWin();
  } catch (const std::exception& e) {
    LOG_E("reader/writer lock creation failed: %s", e.what());
    return nullptr;
  }
}
