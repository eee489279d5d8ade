/*
 * Translates between a list of lost sequence numbers and the packed items of a NACK. Both forms
 * are kept in step: setting the list packs it, and parsing a packet unpacks it. Create works from
 * the packed items and, unlike packets that must fit whole, splits them over several packets,
 * flushing the buffer between them.
 */
#include "core/media/rtcp/nack.h"

#include <algorithm>

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

namespace {
constexpr size_t kHeaderLength = 4;
// Header + common feedback + one item: the least a fragment needs.
constexpr size_t kMinFragmentLength = kHeaderLength + 8 + 4;
}  // namespace

bool Nack::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommonFeedbackLength + kNackItemLength) return false;
  // The two SSRCs take the space of two items: a 16-byte payload holds 2.
  const size_t item_count = size / kNackItemLength - 2;
  ParseFeedbackSsrcs(packet.payload());
  const uint8_t* item = packet.payload() + kCommonFeedbackLength;
  packed_.resize(item_count);
  for (PackedNack& p : packed_) {
    p.first_pid = ReadBigEndian16(&item[0]);
    p.bitmask = ReadBigEndian16(&item[2]);
    item += kNackItemLength;
  }
  Unpack();
  return true;
}

void Nack::SetLostSequenceNumbers(const uint16_t* ids, size_t count) {
  packet_ids_.assign(ids, ids + count);
  Pack();
}

size_t Nack::BlockLength() const {
  return kHeaderLength + kCommonFeedbackLength + packed_.size() * kNackItemLength;
}

bool Nack::Create(uint8_t* packet, size_t* index, size_t max_length, PacketReadyCallback* callback) const {
  size_t next = 0;
  while (next < packed_.size()) {
    const size_t bytes_left = max_length > *index ? max_length - *index : 0;
    // With an empty index the flush fails, which ends the loop when max_length is too small for
    // even one item.
    if (bytes_left < kMinFragmentLength) {
      if (!FlushBuffer(packet, index, callback)) return false;
      continue;
    }
    // As many items as fit: 20 bytes left minus 12 of headers leave room for 2.
    const size_t items = std::min(packed_.size() - next,
                                  (bytes_left - kHeaderLength - kCommonFeedbackLength) / kNackItemLength);
    // The length counts words after the header: two for the SSRCs and one per item.
    CreateHeader(kFeedbackMessageType, kPacketType, items + 2, packet, index);
    WriteFeedbackSsrcs(&packet[*index]);
    *index += kCommonFeedbackLength;
    for (size_t i = next; i < next + items; ++i) {
      WriteBigEndian16(&packet[*index + 0], packed_[i].first_pid);
      WriteBigEndian16(&packet[*index + 2], packed_[i].bitmask);
      *index += kNackItemLength;
    }
    next += items;
  }
  return true;
}

void Nack::Pack() {
  packed_.clear();
  auto it = packet_ids_.begin();
  while (it != packet_ids_.end()) {
    PackedNack item{*it, 0};
    for (++it; it != packet_ids_.end(); ++it) {
      // Bit 0 stands for the number right after first_pid: with 100 first, 103 sets bit 2 and 117
      // starts a new item. The 16-bit cast keeps this right across the wrap from 65535 to 0, and
      // sends duplicates or numbers that step back to a new item.
      const uint16_t distance = static_cast<uint16_t>(*it - item.first_pid - 1);
      if (distance > 15) break;
      item.bitmask = static_cast<uint16_t>(item.bitmask | (1u << distance));
    }
    packed_.push_back(item);
  }
}

void Nack::Unpack() {
  packet_ids_.clear();
  for (const PackedNack& item : packed_) {
    packet_ids_.push_back(item.first_pid);
    for (uint16_t bit = 0; bit < 16; ++bit) {
      if (item.bitmask & (1u << bit)) packet_ids_.push_back(static_cast<uint16_t>(item.first_pid + 1 + bit));
    }
  }
}

}  // namespace rtcp
