#pragma once

namespace ovix_receivers::common {

// The program's log levels; Off as a threshold silences everything and is never written.
enum class LogLevel : int {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
  Critical = 5,
  Off = 6,
};

}  // namespace ovix_receivers::common
