/*
 * Wraps a recursive mutex and records which thread holds it, from the outermost Enter to the
 * matching Leave.
 */
#include "core/media/base/crit_section.h"

void CritSection::Enter() {
  mutex_.lock();
  Entered();
}

bool CritSection::TryEnter() {
  if (!mutex_.try_lock()) return false;
  Entered();
  return true;
}

void CritSection::Entered() {
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CritSection::Leave() {
  // Cleared before the unlock, or it could erase the next owner's id.
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

bool CritSection::IsHeldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
