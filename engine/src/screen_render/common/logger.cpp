/*
 * Formats engine log lines and hands them to the host's trace sink or, when none is set, prints
 * them to standard output with the time and level. The free functions reach the one Logger, whose
 * vlog drops lines above the current level and passes the others to output_, which is
 * defaultOutput unless it was replaced. Level and sink are atomic and may change while other
 * threads log.
 */
#include "common/logger.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Includes the terminating NUL, so longer messages are cut to 1023 characters.
constexpr size_t kLineSize = 1024;
// Indexed by the level's number, so the order must follow LogLevel.
const char* const kLevelNames[] = {"NOUSE", "CRIT", "ERROR", "WARN", "INFO", "DEBUG", "DETAIL"};

// Every line is ended here or by the host's sink, so a message's own line end would leave an
// empty line behind; the blanks around that line end go with it.
void dropTrailingLineEnds(char* line) {
  size_t end = std::strlen(line);
  bool lineEnd = false;
  while (end > 0 && std::strchr(" \t\r\n", line[end - 1])) {
    lineEnd |= line[end - 1] == '\n' || line[end - 1] == '\r';
    --end;
  }
  // "done \r\n" becomes "done", but "done " without a line end keeps its blank.
  if (lineEnd) line[end] = '\0';
}
}  // namespace

Logger& Logger::instance() {
  // Built at load time so the first export can already log.
  static Logger logger;
  return logger;
}

Logger::Logger() {
  output_ = [this](uint32_t level, const char* format, va_list args) { defaultOutput(level, format, args); };
}

const char* Logger::levelName(uint32_t level) {
  return level < sizeof(kLevelNames) / sizeof(kLevelNames[0]) ? kLevelNames[level] : "";
}

void Logger::formatTimestamp(char* buf, size_t size) {
  time_t now = time(nullptr);
  struct tm tmv {};
  localtime_r(&now, &tmv);
  snprintf(buf, size, "%d/%d/%d %d:%d:%d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
           tmv.tm_min, tmv.tm_sec);
}

void Logger::vlog(uint32_t level, const char* format, va_list args) {
  // A higher number means more detail: at LOG_WARN, errors pass and LOG_INFO is dropped.
  if (level > level_.load(std::memory_order_relaxed)) return;
  if (!output_) return;
  output_(level, format, args);
}

void Logger::defaultOutput(uint32_t level, const char* format, va_list args) {
  char line[kLineSize];
  std::memset(line, 0, sizeof(line));
  vsnprintf(line, sizeof(line), format, args);
  dropTrailingLineEnds(line);
  // The sink is loaded once, so another thread setting it to null cannot come between the test and
  // the call.
  if (OvixCastTraceCallback sink = traceSink()) {
    sink(line);
    return;
  }
  char stamp[64];
  formatTimestamp(stamp, sizeof(stamp));
  fprintf(stdout, "[%s] [%s]:%s\n", stamp, levelName(level), line);
  fflush(stdout);
}

void printLog(const void* /*module*/, uint32_t level, const char* format, ...) {
  Logger& logger = Logger::instance();
  if (level > logger.logLevel()) return;
  va_list args;
  va_start(args, format);
  logger.vlog(level, format, args);
  va_end(args);
}

void printLogDefault(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Logger::instance().vlog(level, format, args);
  va_end(args);
}

void setLogLevel(uint32_t level) { Logger::instance().setLogLevel(level); }
void setTraceSink(OvixCastTraceCallback sink) { Logger::instance().setTraceSink(sink); }
