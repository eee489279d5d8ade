#pragma once
// Runs work on a reactor thread and waits for it, as the engine's own objects must be used there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "framework/function_event.h"
#include "framework/reactor_thread.h"

namespace callctrl_test {

inline void runOn(cm::ReactorThread& thread, const std::function<void()>& fn) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  ASSERT_EQ(thread.postEvent(new cm::FunctionEvent([&] {
    fn();
    done.set_value();
  })),
            0);
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// Waits until everything posted before it has run.
inline void drain(cm::ReactorThread& thread) {
  runOn(thread, [] {});
}

}  // namespace callctrl_test
