/*
 * Routes the logger's output into a list held in memory, from which tests pick lines by level and
 * text. A mutex guards the list because threads may log while a test reads.
 */
#include "log_capture.h"

#include <cstdio>

#include "common/logger.h"

namespace test_support {

LogCapture& LogCapture::instance() {
  // Never freed: the logger may still write through it while the process exits.
  static LogCapture* capture = new LogCapture();
  return *capture;
}

LogCapture::LogCapture() {
  Logger::instance().setLogLevel(LOG_DETAIL);
  Logger::instance().setOutput([this](uint32_t level, const char* format, va_list args) {
    char line[1024];
    // Longer messages are cut to 1023 characters plus the terminator.
    vsnprintf(line, sizeof(line), format, args);
    if (echo_.load()) printf("[%s] %s\n", Logger::levelName(level), line);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, line});
  });
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::find(uint32_t level, const std::string& needle) const {
  std::vector<std::string> out;
  // lines() locks and returns a copy, so the search runs unlocked; holding `mutex_` here would
  // deadlock.
  for (const LogLine& l : lines()) {
    if (l.level == level && l.text.find(needle) != std::string::npos) out.push_back(l.text);
  }
  return out;
}

std::vector<std::string> LogCapture::atLevel(uint32_t level) const { return find(level, ""); }

}  // namespace test_support
