#pragma once
#include <functional>
#include <utility>

#include "framework/i_event.h"

namespace cm {

// Posts a closure; the usual way to hand work to the reactor thread.
class FunctionEvent : public IEvent {
 public:
  explicit FunctionEvent(std::function<void()> fn) : fn_(std::move(fn)) {}
  int execute() override {
    if (fn_) fn_();
    return 0;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace cm
