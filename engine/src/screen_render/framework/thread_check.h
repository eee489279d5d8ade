#pragma once
// Objects that live on a reactor thread are used only there. Debug and test builds check it
// at their entry points, so a call from another thread fails at once instead of racing.
#include <cstdlib>

#include "common/logger.h"
#include "framework/io_thread.h"
#include "framework/reactor_thread.h"

namespace cm {

// True when `thread` is unknown (not set up yet) or is the calling thread.
inline bool onOwnThread(const ReactorThread* thread) {
  return thread == nullptr || thread->isCurrentThread();
}

}  // namespace cm

#ifdef NDEBUG
#define OVIX_ASSERT_ON_THREAD(thread) ((void)0)
#else
#define OVIX_ASSERT_ON_THREAD(thread)                                   \
  do {                                                                  \
    if (!::cm::onOwnThread(thread)) {                                   \
      LOG_E("%s called off its thread %s", __func__, (thread)->name()); \
      std::abort();                                                     \
    }                                                                   \
  } while (0)
#endif
