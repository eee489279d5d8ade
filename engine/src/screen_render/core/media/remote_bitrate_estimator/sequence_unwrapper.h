#pragma once
// Extends 16-bit sequence numbers to a 64-bit count across wraps in either direction.
#include <cstdint>

#include "core/media/rtp/sequence_number.h"

class SequenceUnwrapper {
 public:
  int64_t Unwrap(uint16_t sequence_number) {
    if (last_value_ == -1) {
      last_value_ = sequence_number;
      return last_value_;
    }
    const uint16_t cropped_last = static_cast<uint16_t>(last_value_);
    int64_t delta = static_cast<int64_t>(sequence_number) - cropped_last;
    if (IsNewerSequenceNumber(sequence_number, cropped_last)) {
      if (delta < 0) delta += 1 << 16;  // forward wrap
    } else if (delta > 0 && last_value_ + delta - (1 << 16) >= 0) {
      delta -= 1 << 16;  // backward wrap, never below 0
    }
    last_value_ += delta;
    return last_value_;
  }

 private:
  int64_t last_value_ = -1;
};
