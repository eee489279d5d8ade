/*
 * Formats each message that passes the threshold into a stack buffer, then hands the same text
 * first to the printing output and then to the host's trace function, if one is set.
 */
#include "logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace castcode {
namespace {

const char* levelName(uint32_t level) {
  static const char* const kNames[] = {"NOUSE", "CRIT", "ERROR", "WARN", "INFO", "DEBUG", "DETAIL"};
  // A level of 7 or more lies past the table and prints as UNKNOWN.
  return level < sizeof(kNames) / sizeof(kNames[0]) ? kNames[level] : "UNKNOWN";
}

// Local time as "Y/M/D H:M:S" without leading zeros.
void localTimeText(char* out, size_t size) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::snprintf(out, size, "%d/%d/%d %d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
}

void printLine(uint32_t level, const char* message) {
  char time[64];
  localTimeText(time, sizeof(time));
  // One call per line keeps lines of concurrent threads whole.
  std::fprintf(stdout, "[%s] [%s]:%s\n", time, levelName(level), message);
  std::fflush(stdout);
}

}  // namespace

Logger::Logger() : output_(&printLine) {}

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

void Logger::log(uint32_t level, const char* format, ...) {
  if (!enabled(level)) return;
  char message[kMessageCapacity] = {};
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator instead of overrunning the buffer.
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  output_(level, message);
  // Loads the pointer once, so a concurrent reset to null cannot fall between the test and the
  // call.
  if (CastCodeTraceCallback trace = trace_.load()) trace(message);
}

}  // namespace castcode
