#pragma once
#include <cstdint>
#include <sstream>
#include <string>

// Audio arrival-jitter figures of one play-out buffer, kept for its log lines.
struct JitterInfo {
  static constexpr int64_t kNoBaseOffset = -1;

  int64_t maxjitter = 0;
  int64_t minjitter = 0xFFFFFFFFLL;
  double avgJitter = 0;
  uint64_t sum = 0;
  int32_t count = 0;
  int64_t lastTimestamp = 0;
  int64_t baseOffset = kNoBaseOffset;  // arrival time minus timestamp of the first audio frame, µs
  int64_t lastJitter = 0;
  double fJitter = 0;         // smoothed
  int32_t fastPlayLimit = 0;  // seconds in a row the buffer held too much

  // "maxjitter = .. minjitter = .. avgJitter=.. fJitter=.. fastPlayLimit=..\n"
  std::string text();

 private:
  std::ostringstream stream_;
};
