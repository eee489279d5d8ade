/*
 * Implements the library's exports by noting calls in one static State and one shared order list.
 * A test sets init_result, lets the binding start, and then uses the kept config to call back into
 * it. The engine double writes to the same list, so starts and stops of both can be compared.
 */
#include "airplay_test_lib.h"

#include <cstdarg>
#include <mutex>

namespace airplay_test {

namespace {
std::mutex g_lock;
std::vector<std::string> g_order;
}  // namespace

State& state() {
  static State s;
  return s;
}

void reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  state() = State();
  g_order.clear();
}

void record_order(const std::string& event) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_order.push_back(event);
}

std::vector<std::string> order() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_order;
}

void log(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Needs a config kept by a successful InitOvixAirplay; after a reset or an uninit the pointer is
  // null.
  state().config->callbacks.onLog(level, format, args);
  va_end(args);
}

}  // namespace airplay_test

using airplay_test::state;

extern "C" {

int32_t InitOvixAirplay(OvixAirplayConfig* config) {
  ++state().init_calls;
  airplay_test::record_order("airplay init");
  // A failing init is still counted and listed, but its config is not kept.
  if (state().init_result == 0) state().config = config;
  return state().init_result;
}

int32_t UninitOvixAirplay(void) {
  ++state().uninit_calls;
  airplay_test::record_order("airplay uninit");
  state().config = nullptr;
  return 0;
}

int32_t KickOut(uint32_t id) {
  state().kickouts.push_back(id);
  return 0;
}

}  // extern "C"
