#pragma once
// The payload of one Annex-B NAL unit, read as the encoder wrote it.
#include <cstddef>
#include <cstdint>

#include "media/annexb_units.h"

namespace ovix_receivers::media {

// Reads a NAL unit's payload byte by byte with its emulation-prevention bytes (the 03
// after two zero bytes) removed. The unit ends at the next start code (00 00 00, 00 00 01
// or 00 00 02, which no payload holds) or at the end of the buffer; nothing past either
// is read.
class RbspReader {
 public:
  RbspReader(const uint8_t* data, size_t size) : next_(data), end_(data + annexb_unit_size(data, size)) {}

  // The next payload byte; false at the unit's end.
  bool read(uint8_t* byte) {
    if (next_ == end_) return false;
    if (zeros_ >= 2 && *next_ == 3) {
      zeros_ = 0;
      if (++next_ == end_) return false;
    }
    *byte = *next_++;
    zeros_ = *byte == 0 ? zeros_ + 1 : 0;
    return true;
  }

  // Skips `count` payload bytes; false when the unit ends first.
  bool skip(size_t count) {
    uint8_t byte = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!read(&byte)) return false;
    }
    return true;
  }

  // Whether payload is left beyond the closing stop bit (a last byte of 0x80).
  bool more_data() const {
    RbspReader ahead = *this;
    uint8_t byte = 0;
    if (!ahead.read(&byte)) return false;
    return byte != 0x80 || ahead.read(&byte);
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  int zeros_ = 0;
};

}  // namespace ovix_receivers::media
