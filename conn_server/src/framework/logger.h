#pragma once
// The library's log output: the host's log function once installed, else standard output.
#include <atomic>
#include <cstdarg>
#include <ctime>
#include <string>

#include "ovix_conn_server.h"
#include "shared_base/log_common.h"

namespace ovix_conn {

using ovix_base::kLogCrit;
using ovix_base::kLogDebug;
using ovix_base::kLogDetail;
using ovix_base::kLogError;
using ovix_base::kLogInfo;
using ovix_base::kLogNoUse;
using ovix_base::kLogWarn;
using ovix_base::LogLevel;

class Logger {
 public:
  static constexpr unsigned kThreshold = kLogDebug;
  static constexpr size_t kLineBytes = 1024;

  // Process-wide; trivially destructible so it outlives every other object of the library.
  static Logger& instance();

  // A null function keeps the current sink; there is no way back to standard output.
  void setSink(OvixConnLogFun fn);
  void print(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void vprint(unsigned level, const char* format, va_list args);

  static const char* levelName(unsigned level);
  // "2024/3/5 7:8:9": local time without leading zeros, as the cast-code client prints it.
  static std::string timeText(const std::tm& local);

 private:
  std::atomic<OvixConnLogFun> sink_{nullptr};
};

using ovix_base::sourceBaseName;

}  // namespace ovix_conn

// Every line starts with the source file and line so a host log can be traced back.
#define OVIX_CONN_LOG(level, fmt, ...)                                                                  \
  ::ovix_conn::Logger::instance().print((level), "%s(%d): " fmt, ::ovix_conn::sourceBaseName(__FILE__), \
                                        __LINE__, ##__VA_ARGS__)
