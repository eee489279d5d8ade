/*
 * Reads and writes the fixed 12-byte reference time block, with the seconds in the upper half of
 * the 64-bit time; callers check the length beforehand.
 */
#include "core/media/rtcp/rrtr.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

void RrtrBlock::Parse(const uint8_t* block) {
  ntp_ = (static_cast<uint64_t>(ReadBigEndian32(&block[4])) << 32) | ReadBigEndian32(&block[8]);
}

void RrtrBlock::Create(uint8_t* destination) const {
  destination[0] = kBlockType;
  destination[1] = 0;
  WriteBigEndian16(&destination[2], kBlockLengthWords);
  WriteBigEndian32(&destination[4], static_cast<uint32_t>(ntp_ >> 32));
  WriteBigEndian32(&destination[8], static_cast<uint32_t>(ntp_));
}

}  // namespace rtcp
