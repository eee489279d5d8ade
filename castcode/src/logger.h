/*
 * Filters messages by level for one process-wide logger. The threshold and the trace function are
 * atomics, so they can be changed while other threads log, and a change applies from the next
 * check or load. Code normally enters through the macro, which tests the level and adds the source
 * position before calling log.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "ovixcastcode/ovixcastcode.h"
#include "shared_base/log_common.h"

namespace castcode {

using ovix_base::kLogCrit;
using ovix_base::kLogDebug;
using ovix_base::kLogDetail;
using ovix_base::kLogError;
using ovix_base::kLogInfo;
using ovix_base::kLogNoUse;
using ovix_base::kLogWarn;
using ovix_base::LogLevel;

// Prints every line to standard output and hands it to the host's trace function.
class Logger {
 public:
  using Output = std::function<void(uint32_t level, const char* message)>;

  // Includes the terminating null, and the file and line prefix added by the macro counts against
  // it too.
  static constexpr size_t kMessageCapacity = 1024;

  static Logger& instance();

  void setThreshold(uint32_t threshold) { threshold_.store(threshold); }
  uint32_t threshold() const { return threshold_.load(); }
  void setTraceCallback(CastCodeTraceCallback trace) { trace_.store(trace); }

  // Unsigned on purpose: a negative host level lets every message through.
  bool enabled(uint32_t level) const { return level <= threshold_.load(); }

  void log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  Logger();

  Output output_;
  std::atomic<uint32_t> threshold_{kLogDebug};
  std::atomic<CastCodeTraceCallback> trace_{nullptr};
};

}  // namespace castcode

// Arguments are evaluated after the level test, so a disabled line skips their cost and their side
// effects. The prefix is joined by literal concatenation, so format must be a string literal.
#define CASTCODE_LOG(level, format, ...)                                                 \
  do {                                                                                   \
    ::castcode::Logger& castcode_logger_ = ::castcode::Logger::instance();               \
    if (castcode_logger_.enabled(level))                                                 \
      castcode_logger_.log(level, "%s(%d): " format, __FILE__, __LINE__, ##__VA_ARGS__); \
  } while (0)
