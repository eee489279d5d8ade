/*
 * Checks the logger through a capturing sink, through its base-name helper and, with no sink set,
 * through standard output. The fixture empties the captured lines and installs the sink before
 * each of its tests, which then compare whole lines. The logger is one shared instance, so a sink
 * or level lasts until it is set again.
 */
#include "common/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gMutex;
std::vector<std::string> gLines;
void captureSink(const char* line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.emplace_back(line);
}

std::atomic<int> gOther{0};
void otherSink(const char*) { ++gOther; }

struct LoggerTest : ::testing::Test {
  void SetUp() override {
    gLines.clear();
    Logger::instance().setTraceSink(&captureSink);
  }
  void TearDown() override {
    Logger::instance().setTraceSink(nullptr);
    // LevelFilterTable ends with level 9 set, so the level is put back for whatever logs next.
    Logger::instance().setLogLevel(LOG_DETAIL);
  }
};

TEST_F(LoggerTest, LevelFilterTable) {
  struct Case {
    uint32_t level;
    std::vector<uint32_t> written;
  };
  // A line is written when its level is at or below the set one: 4 lets 1 to 4 through, 0 silences
  // all six, and 9 acts like 6.
  const Case cases[] = {{4, {1, 2, 3, 4}}, {0, {}}, {6, {1, 2, 3, 4, 5, 6}}, {9, {1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    gLines.clear();
    Logger::instance().setLogLevel(c.level);
    for (uint32_t l = 1; l <= 6; ++l) printLog(nullptr, l, "L%u", l);
    std::vector<std::string> expected;
    for (uint32_t l : c.written) expected.push_back("L" + std::to_string(l));
    EXPECT_EQ(gLines, expected) << "level " << c.level;
  }
}

TEST_F(LoggerTest, MacroPrefixesBaseNameAndLine) {
  // LOG_W must stay on the line right after this one, because the expected prefix is built from
  // __LINE__ + 1; even a comment between them breaks the test.
  int line = __LINE__ + 1;
  LOG_W("hello %d", 5);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "logger_test.cpp(" + std::to_string(line) + "): hello 5");
}

TEST_F(LoggerTest, LongLineIsCutTo1023Characters) {
  std::string big(2000, 'a');
  printLog(nullptr, LOG_INFO, "%s", big.c_str());
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], std::string(1023, 'a'));
}

// The logger ends each line itself; a message's own line end must not leave an empty line.
TEST_F(LoggerTest, TrailingLineEndsOfAMessageAreDropped) {
  // Trailing blanks go only along with a line end: "close \n" loses both, while "blanks kept  "
  // stays whole. A lone "\n" still produces one line, an empty one.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"listening\n", "listening"},
      {"stop success.\n ", "stop success."},
      {"close \n", "close"},
      {"crlf\r\n", "crlf"},
      {"two\nlines", "two\nlines"},
      {"blanks kept  ", "blanks kept  "},
      {"\n", ""},
      {"several\n\n\n", "several"},
  };
  for (const auto& c : cases) {
    gLines.clear();
    printLog(nullptr, LOG_INFO, "%s", c.text);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], c.written) << c.text;
  }
}

TEST(LoggerBaseName, SplitsAtEitherSeparator) {
  EXPECT_STREQ(logBaseName("/a/b/c.cpp"), "c.cpp");
  EXPECT_STREQ(logBaseName("d:\\src\\x.cpp"), "x.cpp");
  EXPECT_STREQ(logBaseName("plain.cpp"), "plain.cpp");
}

TEST(LoggerStdout, WithoutSinkPrintsTimestampLevelAndText) {
  Logger::instance().setTraceSink(nullptr);
  // Flushed before the switch, so output already buffered does not land in the temporary file.
  fflush(stdout);
  char path[] = "/tmp/ovix_logger_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int saved = dup(fileno(stdout));
  dup2(fd, fileno(stdout));
  printLog(nullptr, LOG_WARN, "text here\n");
  fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  char buf[256] = {};
  // The duplicated descriptor shares its file offset with fd, so after the write the offset stands
  // at the end.
  lseek(fd, 0, SEEK_SET);
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  unlink(path);
  ASSERT_GT(n, 0);
  // No leading zeros in any number of the time stamp.
  EXPECT_TRUE(std::regex_match(
      std::string(buf),
      std::regex(
          R"(\[\d{4}/[1-9]\d?/[1-9]\d? (0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\] \[WARN\]:text here\n)")))
      << buf;
}

// There is no result to compare: the test passes by getting through 400 sink changes while another
// thread logs without pause.
TEST(LoggerConcurrency, SinkSwapWhileLoggingNeverUsesADanglingSink) {
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) printLog(nullptr, LOG_INFO, "spin");
  });
  for (int i = 0; i < 200; ++i) {
    Logger::instance().setTraceSink(&captureSink);
    Logger::instance().setTraceSink(&otherSink);
  }
  Logger::instance().setTraceSink(nullptr);
  stop = true;
  logger.join();
  SUCCEED();
}

}  // namespace
