/*
 * Exercises the process-wide logger through its two outputs, standard output and the trace
 * callback. The fixture points the callback at a function that appends to a shared vector, and the
 * tests capture standard output around their log calls to compare the two.
 */
#include "logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// traceInto gets no context argument, so the messages it receives are collected here, outside the
// fixture.
std::vector<std::string> g_traced;
void traceInto(const char* message) { g_traced.emplace_back(message); }

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_traced.clear();
    castcode::Logger::instance().setTraceCallback(&traceInto);
  }
  // The logger outlives each test, so its callback and threshold are put back here; this runs even
  // after a failed ASSERT.
  void TearDown() override {
    castcode::Logger::instance().setTraceCallback(nullptr);
    castcode::Logger::instance().setThreshold(castcode::kLogDebug);
  }
};

TEST_F(LoggerTest, ThresholdLetsThroughLevelsAtOrBelowItAsUnsigned) {
  struct Case {
    int32_t hostLevel;
    std::vector<std::string> passed;
  };
  // The signed host level is compared as unsigned: -1 becomes 4294967295 and lets every message
  // through, while 0 lets none through.
  const Case cases[] = {
      {2, {"crit", "error"}},
      {6, {"crit", "error", "warn", "info", "debug", "detail"}},
      {0, {}},
      {-1, {"crit", "error", "warn", "info", "debug", "detail"}},
  };
  for (const Case& c : cases) {
    g_traced.clear();
    castcode::Logger::instance().setThreshold(static_cast<uint32_t>(c.hostLevel));
    ::testing::internal::CaptureStdout();
    castcode::Logger::instance().log(castcode::kLogCrit, "crit");
    castcode::Logger::instance().log(castcode::kLogError, "error");
    castcode::Logger::instance().log(castcode::kLogWarn, "warn");
    castcode::Logger::instance().log(castcode::kLogInfo, "info");
    castcode::Logger::instance().log(castcode::kLogDebug, "debug");
    castcode::Logger::instance().log(castcode::kLogDetail, "detail");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_traced, c.passed) << "level " << c.hostLevel;
    // Each message ends in one newline, so this count holds standard output to the same threshold
    // as the callback.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), c.passed.size())
        << "level " << c.hostLevel;
  }
}

TEST_F(LoggerTest, LinePrintedWithTimeAndLevelTracedWithoutThem) {
  ::testing::internal::CaptureStdout();
  // The macro puts the file name and line number before the text; a direct log() call adds
  // neither.
  CASTCODE_LOG(castcode::kLogWarn, "value %d", 7);
  std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_THAT(g_traced[0], ::testing::MatchesRegex(".*logger_test\\.cpp\\([0-9]+\\): value 7"));
  // Numbers of the time without leading zeros.
  const std::string number = "(0|[1-9][0-9]*)";
  // Accepts a time such as [2024/1/5 9:3:7]; a month written as 01 would not match.
  EXPECT_THAT(out, ::testing::MatchesRegex("\\[[1-9][0-9]{3}/" + number + "/" + number + " " + number + ":" +
                                           number + ":" + number +
                                           "\\] \\[WARN\\]:.*logger_test\\.cpp\\([0-9]+\\): value 7\n"));
}

TEST_F(LoggerTest, LongMessageIsCutTo1023Bytes) {
  std::string longText(5000, 'x');
  ::testing::internal::CaptureStdout();
  castcode::Logger::instance().log(castcode::kLogError, "%s", longText.c_str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_traced.size(), 1u);
  // The 5000 characters come out as exactly 1023, with no mark to show the cut.
  EXPECT_EQ(g_traced[0], std::string(1023, 'x'));
}

}  // namespace
