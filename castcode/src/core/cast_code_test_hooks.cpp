/*
 * Keeps one process-wide set of hooks behind a mutex; setting and reading each copy the whole
 * struct, so a reader never sees a half-written update.
 */
#include "core/cast_code_test_hooks.h"

#include <mutex>

namespace castcode {
namespace {

std::mutex g_hooksMutex;

CastCodeTestHooks& hooksStorage() {
  static CastCodeTestHooks hooks;
  return hooks;
}

}  // namespace

void setCastCodeTestHooks(const CastCodeTestHooks& hooks) {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  hooksStorage() = hooks;
}

CastCodeTestHooks castCodeTestHooks() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return hooksStorage();
}

}  // namespace castcode
