/*
 * Answers the engine's exports from one static State, where tests set the init result and read
 * what the binding passed in. Starts and stops go to the order list of the AirPlay double, which
 * gives one sequence for both libraries.
 */
#include "fake_ovixcast.h"

#include <mutex>

#include "airplay_test_lib.h"

namespace fake_ovixcast {

namespace {
std::mutex g_lock;
}

State& state() {
  static State s;
  return s;
}

void reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  state() = State();
}

}  // namespace fake_ovixcast

using fake_ovixcast::state;

extern "C" {

int32_t InitOvixCast(OvixCastConfig* cfg) {
  ++state().init_calls;
  state().config = cfg;
  // Copied by value so that a test can check the block as it was at init, whatever the binding
  // writes to it later.
  state().copy = *cfg;
  airplay_test::record_order("engine init");
  return state().init_result;
}

int32_t UninitOvixCast(void) {
  ++state().uninit_calls;
  airplay_test::record_order("engine uninit");
  return 0;
}

int32_t SetOvixCastTraceCallback(OvixCastTraceCallback sink) {
  state().sink = sink;
  return 0;
}

int32_t OvixCastKickOut(int32_t playerId) {
  state().kickouts.push_back(playerId);
  return 0;
}

int32_t OvixCastReqIframe(int32_t playerId) {
  state().key_frame_requests.push_back(playerId);
  return 0;
}

}  // extern "C"
