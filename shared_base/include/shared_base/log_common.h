#pragma once
// What the three libraries' loggers share: the level numbers hosts pass in, and the source
// file's base name that starts each line.
#include <cstdint>

namespace ovix_base {

enum LogLevel : uint32_t {
  kLogNoUse = 0,
  kLogCrit = 1,
  kLogError = 2,
  kLogWarn = 3,
  kLogInfo = 4,
  kLogDebug = 5,
  kLogDetail = 6,
};

// The part of a compile-time path after its last separator.
constexpr const char* sourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace ovix_base
