#pragma once
// Test double of the engine's exports the binding uses, with controls.
#include <cstdint>
#include <vector>

#include "ovixcast.h"

namespace fake_ovixcast {

struct State {
  int init_result = 0;
  int init_calls = 0;
  int uninit_calls = 0;
  OvixCastConfig* config = nullptr;  // as given to InitOvixCast
  OvixCastConfig copy{};             // its content at InitOvixCast
  OvixCastTraceCallback sink = nullptr;
  std::vector<int32_t> kickouts;
  std::vector<int32_t> key_frame_requests;
  std::vector<const char*> order;  // "init" and "uninit" as they came
};

State& state();
void reset();

}  // namespace fake_ovixcast
