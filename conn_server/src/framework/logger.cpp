/*
 * Filters log lines by level and sends them either to the installed host function or, with a
 * timestamp, to standard output.
 */
#include "framework/logger.h"

#include <cstdio>

namespace ovix_conn {

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

void Logger::setSink(OvixConnLogFun fn) {
  if (fn) sink_.store(fn);
}

void Logger::print(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(level, format, args);
  va_end(args);
}

void Logger::vprint(unsigned level, const char* format, va_list args) {
  // Higher numbers mean more detail. The test comes before the sink, so the host does not receive
  // levels above the threshold either.
  if (level > kThreshold) return;
  // Loaded once, so the pointer tested is the pointer called even if another thread installs a new
  // sink.
  if (OvixConnLogFun fn = sink_.load()) {
    fn(level, format, args);
    return;
  }
  char text[kLineBytes];
  // Longer lines are cut to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof(text), format, args);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::printf("[%s] [%s]:%s\n", timeText(local).c_str(), levelName(level), text);
  std::fflush(stdout);
}

const char* Logger::levelName(unsigned level) {
  static const char* const kNames[] = {"NOUSE", "CRIT", "ERROR", "WARN", "INFO", "DEBUG", "DETAIL"};
  return level < sizeof(kNames) / sizeof(kNames[0]) ? kNames[level] : "UNKNOWN";
}

std::string Logger::timeText(const std::tm& local) {
  char buf[64];
  // tm counts years from 1900 and months from 0, so 124 and 2 print as 2024/3.
  std::snprintf(buf, sizeof(buf), "%d/%d/%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

}  // namespace ovix_conn
