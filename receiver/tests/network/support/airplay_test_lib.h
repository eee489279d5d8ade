#pragma once
// A library with the AirPlay library's three exports for tests: it keeps the block it is given
// so a test can call the entries of its table as the library's threads would.
#include <string>
#include <vector>

#include "ovix_airplay_lib.h"

namespace airplay_test {

struct State {
  int init_result = 0;
  int init_calls = 0;
  int uninit_calls = 0;
  OvixAirplayConfig* config = nullptr;
  std::vector<uint32_t> kickouts;
};

State& state();
void reset();
// Order of library starts and stops of both bindings ("airplay init", "engine init", ...).
void record_order(const std::string& event);
std::vector<std::string> order();
// Calls entry 30 with a format and arguments, as the library logs.
void log(int32_t level, const char* format, ...);

}  // namespace airplay_test
