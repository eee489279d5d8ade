/*
 * Tests the logger through its two outputs: the default sink, whose stdout is captured, and a host
 * sink that records each call. Between them they fix the time format, the level filter, the length
 * limit and what a host receives. The last test covers the file name helper alone.
 */
#include "framework/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using ovix_conn::Logger;

// Global because the sink is a plain function and cannot carry state. Nothing empties these, so
// another test using hostSink would also see the earlier lines.
std::vector<std::pair<unsigned, std::string>> g_hostLines;
std::vector<std::string> g_hostFormats;

void hostSink(unsigned level, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof(text), format, args);
  g_hostFormats.push_back(format);
  g_hostLines.emplace_back(level, text);
}

TEST(Logger, TimeTextHasNoLeadingZeros) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 2 prints as 3 and month 11 as 12.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(Logger::timeText(t), "2024/3/5 7:8:9");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  EXPECT_EQ(Logger::timeText(t), "2024/12/31 23:59:0");
}

TEST(Logger, DefaultSinkPrintsTimeLevelAndTextAndCutsLongLines) {
  Logger logger;
  testing::internal::CaptureStdout();
  logger.print(ovix_conn::kLogWarn, "%s(%d): value %d", "file.cpp", 12, 7);
  logger.print(ovix_conn::kLogDetail, "dropped");
  logger.print(ovix_conn::kLogError, "%s", std::string(3000, 'x').c_str());
  std::string out = testing::internal::GetCapturedStdout();

  std::regex first(
      R"(^\[\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\] \[WARN\]:file\.cpp\(12\): value 7\n)");
  EXPECT_TRUE(std::regex_search(out, first)) << out.substr(0, 200);
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  size_t error = out.find("[ERROR]:");
  ASSERT_NE(error, std::string::npos);
  // "[ERROR]:" is 8 characters, so rest starts at the message. Of 3000 characters 1023 remain, and
  // the newline still follows the cut text.
  std::string rest = out.substr(error + 8);
  EXPECT_EQ(rest, std::string(1023, 'x') + "\n");
}

TEST(Logger, HostSinkGetsTheUnformattedLineAndNullKeepsIt) {
  Logger logger;
  logger.setSink(&hostSink);
  // Setting null must leave hostSink installed; otherwise the lines below would not reach it.
  logger.setSink(nullptr);
  logger.print(ovix_conn::kLogInfo, "%s(%d): hello %s", "a.cpp", 3, "dongle");
  logger.print(ovix_conn::kLogDebug, "event message: %s", "x");
  logger.print(ovix_conn::kLogDetail, "too detailed");
  // Three lines were printed but the detail one is filtered out. The assert stops the test before
  // the indexing below if fewer arrived.
  ASSERT_EQ(g_hostLines.size(), 2u);
  EXPECT_EQ(g_hostFormats[0], "%s(%d): hello %s");
  EXPECT_EQ(g_hostLines[0].first, 4u);
  EXPECT_EQ(g_hostLines[0].second, "a.cpp(3): hello dongle");
  EXPECT_EQ(g_hostLines[1].first, 5u);
}

TEST(Logger, MacroPrefixesTheSourceFileBaseNameAndLine) {
  EXPECT_STREQ(ovix_conn::sourceBaseName("/a/b/udp_acceptor.cpp"), "udp_acceptor.cpp");
  EXPECT_STREQ(ovix_conn::sourceBaseName("plain.cpp"), "plain.cpp");
}

}  // namespace
