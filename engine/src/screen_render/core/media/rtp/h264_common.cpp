/*
 * Converts NAL unit bodies between their escaped wire form and the raw bits the parsers read, one
 * direction per function.
 */
#include "core/media/rtp/h264_common.h"

namespace h264 {

std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    if (length - i >= 3 && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
      out.push_back(0);
      out.push_back(0);
      i += 3;  // scanning resumes after the 03
    } else {
      out.push_back(data[i]);
      ++i;
    }
  }
  return out;
}

void WriteRbsp(const uint8_t* data, size_t length, BufferT<uint8_t>* destination) {
  destination->GrowCapacity(destination->size() + length, false);
  size_t zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (zeros >= 2 && byte <= 3) {
      destination->AppendByte(3);
      // The count restarts because the inserted 03 breaks the run, so 00 00 00 00 becomes 00 00 03
      // 00 00.
      zeros = 0;
    }
    destination->AppendByte(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

}  // namespace h264
