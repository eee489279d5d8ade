#pragma once
// The engine's one process-wide logger: a level filter, a 1024-byte line and
// either the host's trace sink or standard output.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>

#include "ovixcast.h"
#include "shared_base/log_common.h"

enum LogLevel : uint32_t {
  LOG_NOUSE = ovix_base::kLogNoUse,
  LOG_CRIT = ovix_base::kLogCrit,
  LOG_ERROR = ovix_base::kLogError,
  LOG_WARN = ovix_base::kLogWarn,
  LOG_INFO = ovix_base::kLogInfo,
  LOG_DEBUG = ovix_base::kLogDebug,
  LOG_DETAIL = ovix_base::kLogDetail,
};

class Logger {
 public:
  using Output = std::function<void(uint32_t level, const char* format, va_list args)>;

  static Logger& instance();

  void vlog(uint32_t level, const char* format, va_list args);
  void setLogLevel(uint32_t level) { level_.store(level, std::memory_order_relaxed); }
  uint32_t logLevel() const { return level_.load(std::memory_order_relaxed); }
  void setTraceSink(OvixCastTraceCallback sink) { sink_.store(sink, std::memory_order_release); }
  OvixCastTraceCallback traceSink() const { return sink_.load(std::memory_order_acquire); }
  // Replacing the output is not thread-safe; only set it before logging starts.
  void setOutput(Output output) { output_ = std::move(output); }

  static const char* levelName(uint32_t level);
  // "2026/7/2 9:5:3": local time, numbers without leading zeros.
  static void formatTimestamp(char* buf, size_t size);

 private:
  Logger();
  void defaultOutput(uint32_t level, const char* format, va_list args);

  Output output_;
  std::atomic<uint32_t> level_{LOG_DETAIL};
  std::atomic<OvixCastTraceCallback> sink_{nullptr};
};

void printLog(const void* module, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void printLogDefault(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setLogLevel(uint32_t level);
void setTraceSink(OvixCastTraceCallback sink);

// The part of a compile-time path after its last separator.
constexpr const char* logBaseName(const char* path) { return ovix_base::sourceBaseName(path); }

// Every engine line starts with "file(line): ".
#define OVIX_LOG(level, fmt, ...) \
  printLog(nullptr, (level), "%s(%d): " fmt, logBaseName(__FILE__), __LINE__, ##__VA_ARGS__)
#define LOG_C(fmt, ...) OVIX_LOG(LOG_CRIT, fmt, ##__VA_ARGS__)
#define LOG_E(fmt, ...) OVIX_LOG(LOG_ERROR, fmt, ##__VA_ARGS__)
#define LOG_W(fmt, ...) OVIX_LOG(LOG_WARN, fmt, ##__VA_ARGS__)
#define LOG_I(fmt, ...) OVIX_LOG(LOG_INFO, fmt, ##__VA_ARGS__)
#define LOG_D(fmt, ...) OVIX_LOG(LOG_DEBUG, fmt, ##__VA_ARGS__)
#define LOG_T(fmt, ...) OVIX_LOG(LOG_DETAIL, fmt, ##__VA_ARGS__)
