/*
 * Lets a thread take a lock it already holds and ask whether it holds it.
 */
#pragma once
// A re-entrant lock that knows its owning thread, and its scoped guard.
#include <atomic>
#include <mutex>
#include <thread>

class CritSection {
 public:
  CritSection() = default;
  CritSection(const CritSection&) = delete;
  CritSection& operator=(const CritSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();
  bool IsHeldByCurrentThread() const;

 private:
  void Entered();

  std::recursive_mutex mutex_;
  // Atomic because IsHeldByCurrentThread reads it without the lock; only the calling thread ever
  // stores its own id, so relaxed order suffices.
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // guarded by mutex_
};

// The section must outlive the scope, which keeps a bare pointer.
class CritSectionScope {
 public:
  explicit CritSectionScope(CritSection* section) : section_(section) { section_->Enter(); }
  ~CritSectionScope() { section_->Leave(); }
  CritSectionScope(const CritSectionScope&) = delete;
  CritSectionScope& operator=(const CritSectionScope&) = delete;

 private:
  CritSection* section_;
};
