#pragma once
// A reader/writer lock behind a small interface; callers cope with a null lock.
#include <shared_mutex>

class RWLockWrapper {
 public:
  // A new lock owned by the caller, or null (with a log line) when none can be made.
  static RWLockWrapper* Create();

  virtual ~RWLockWrapper() = default;
  virtual void AcquireLockExclusive() = 0;
  virtual void ReleaseLockExclusive() = 0;
  virtual void AcquireLockShared() = 0;
  virtual void ReleaseLockShared() = 0;
};

// Keeps the Windows build's name; here it is a std::shared_mutex.
class RWLockWin : public RWLockWrapper {
 public:
  void AcquireLockExclusive() override { lock_.lock(); }
  void ReleaseLockExclusive() override { lock_.unlock(); }
  void AcquireLockShared() override { lock_.lock_shared(); }
  void ReleaseLockShared() override { lock_.unlock_shared(); }

 private:
  std::shared_mutex lock_;
};
