/*
 * Converts DLRR entries to and from their 12-byte wire form; the buffers are not bounds-checked
 * here, so the caller has to do that first.
 */
#include "core/media/rtcp/dlrr.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

size_t DlrrBlock::BlockLength() const {
  return entries_.empty() ? 0 : kBlockHeaderLength + kSubBlockLength * entries_.size();
}

void DlrrBlock::Parse(const uint8_t* block, uint16_t length_words) {
  entries_.clear();
  const uint8_t* p = block + kBlockHeaderLength;
  // An entry is three words; a remainder of one or two words is dropped.
  for (size_t i = 0; i < length_words / 3u; ++i) {
    DlrrEntry e;
    e.ssrc = ReadBigEndian32(&p[0]);
    e.last_rr = ReadBigEndian32(&p[4]);
    e.delay_since_last_rr = ReadBigEndian32(&p[8]);
    entries_.push_back(e);
    p += kSubBlockLength;
  }
}

void DlrrBlock::Create(uint8_t* destination) const {
  if (entries_.empty()) return;
  destination[0] = kBlockType;
  destination[1] = 0;
  // The length field leaves out the header word: 2 entries give 6, for a block of 28 bytes.
  WriteBigEndian16(&destination[2], static_cast<uint16_t>(3 * entries_.size()));
  uint8_t* p = destination + kBlockHeaderLength;
  for (const DlrrEntry& e : entries_) {
    WriteBigEndian32(&p[0], e.ssrc);
    WriteBigEndian32(&p[4], e.last_rr);
    WriteBigEndian32(&p[8], e.delay_since_last_rr);
    p += kSubBlockLength;
  }
}

}  // namespace rtcp
