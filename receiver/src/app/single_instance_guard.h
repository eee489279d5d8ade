#pragma once
// Held on the stack of main: one running program per user session.
#include "platform/named_mutex.h"

namespace ovix_receivers {

class SingleInstanceGuard {
 public:
  static constexpr const char* kName = "OvixReceiver_SingleInstance";

  enum class State { Owned, AnotherInstance, Failed };

  SingleInstanceGuard();
  State state() const { return state_; }

 private:
  platform::NamedMutex mutex_;
  State state_;
};

}  // namespace ovix_receivers
