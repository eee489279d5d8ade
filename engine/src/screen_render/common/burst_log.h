#pragma once
// The engine's form of a line a peer can trigger per packet or record: its text at the first
// event, then at most once per window with the number of events the line stands for.
#include "common/logger.h"
#include "shared_base/burst_log.h"

#define LOG_BURST(burst, level, fmt, ...)                                            \
  do {                                                                               \
    uint64_t burstCount_ = 0;                                                        \
    if ((burst).hit(&burstCount_)) {                                                 \
      if (burstCount_ <= 1) {                                                        \
        OVIX_LOG(level, fmt, ##__VA_ARGS__);                                         \
      } else {                                                                       \
        OVIX_LOG(level, fmt " (%llu times since the last such line)", ##__VA_ARGS__, \
                 static_cast<unsigned long long>(burstCount_));                      \
      }                                                                              \
    }                                                                                \
  } while (0)
