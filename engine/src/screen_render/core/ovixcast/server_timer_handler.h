#pragma once
#include <ace/Event_Handler.h>

#include <functional>
#include <utility>

namespace cm {

// A repeating reactor timer that runs one method of its owner; answering 0 keeps it armed.
class ServerTimerHandler : public ACE_Event_Handler {
 public:
  explicit ServerTimerHandler(std::function<void()> onTimeout) : onTimeout_(std::move(onTimeout)) {}
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    onTimeout_();
    return 0;
  }

 private:
  std::function<void()> onTimeout_;
};

}  // namespace cm
