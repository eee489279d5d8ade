#pragma once
// H.264 byte-stream helpers: emulation-prevention removal and insertion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/media/base/buffer_t.h"

namespace h264 {

// The RBSP of a NAL unit body: every 00 00 03 loses its 03.
std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length);

// Appends data to destination with an 03 inserted before any byte <= 3 that
// follows two zero bytes.
void WriteRbsp(const uint8_t* data, size_t length, BufferT<uint8_t>* destination);

}  // namespace h264
