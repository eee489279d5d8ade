/*
 * Turns the result of taking the named mutex into a state; the lock lasts as long as the guard
 * object.
 */
#include "app/single_instance_guard.h"

namespace ovix_receivers {

SingleInstanceGuard::SingleInstanceGuard() {
  switch (mutex_.create(kName)) {
    case platform::NamedMutex::Result::Owned:
      state_ = State::Owned;
      break;
    case platform::NamedMutex::Result::AlreadyExists:
      state_ = State::AnotherInstance;
      break;
    default:
      state_ = State::Failed;
      break;
  }
}

}  // namespace ovix_receivers
