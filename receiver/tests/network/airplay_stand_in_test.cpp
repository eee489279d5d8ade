// Our stand-in for the AirPlay library: it takes the block, serves nobody and says so once.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ovix_airplay_lib.h"

namespace {

std::vector<std::string> g_lines;

void record_log(int32_t, const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof(line), format, args);
  g_lines.push_back(line);
}

TEST(AirplayStandIn, StartsServesNoSenderAndStops) {
  OvixAirplayConfig config;
  std::memset(&config, 0, sizeof(config));
  std::strcpy(config.deviceName, "Hall");
  config.callbacks.onLog = record_log;
  EXPECT_EQ(InitOvixAirplay(nullptr), -1);
  EXPECT_EQ(InitOvixAirplay(&config), 0);
  EXPECT_NE(InitOvixAirplay(&config), 0);  // one start at a time
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("AirPlay senders are not served"), std::string::npos);
  EXPECT_NE(g_lines[0].find("\"Hall\""), std::string::npos);
  KickOut(5);
  EXPECT_EQ(UninitOvixAirplay(), 0);
  KickOut(6);  // after the stop: no callback any more
  EXPECT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(InitOvixAirplay(&config), 0);
  EXPECT_EQ(UninitOvixAirplay(), 0);
}

}  // namespace
