#include "core/media/common/rtp_reorder_list.h"

#include <cstring>

#include "common/logger.h"
#include "core/media/base/rtp_header_size.h"
#include "core/media/common/rtp_fixed_header.h"

namespace {

// a is newer than b, modulo 2^16.
bool newer(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(a - b) < 0x8000; }

}  // namespace

bool isValidRtpPacket(const uint8_t* data, uint32_t length) {
  if (!data) return false;
  const size_t header = RtpHeaderSize(data, length, RtpCsrcs::kIgnored);
  return header != 0 && length > header;
}

bool isMulticastAddress(uint32_t ip) { return ip >= 0xE0000100u && ip <= 0xEFFFFFFFu; }

uint16_t RtpReorderList::sequenceOf(const RtpPacketBuffer& packet) {
  uint16_t seq;
  std::memcpy(&seq, packet.data.get() + 2, 2);
  return seq;
}

void RtpReorderList::insert(std::unique_ptr<RtpPacketBuffer> packet) {
  if (!packet) return;
  if (!isValidRtpPacket(packet->data.get(), packet->length)) {
    LOG_E("Rcv error packet, discard");
    return;
  }
  rtp_fixed_header::toHostOrder(packet->data.get());
  uint16_t seq = sequenceOf(*packet);
  auto it = list_.begin();
  for (; it != list_.end(); ++it) {
    uint16_t entry = sequenceOf(**it);
    if (entry == seq) return;  // a duplicate
    if (newer(seq, entry)) break;
  }
  list_.insert(it, std::move(packet));
}

std::unique_ptr<RtpPacketBuffer> RtpReorderList::pop(bool isVideo, bool deliverOlder) {
  if (list_.empty()) return nullptr;
  uint16_t s = sequenceOf(*list_.back());
  auto take = [&] {
    std::unique_ptr<RtpPacketBuffer> packet = std::move(list_.back());
    list_.pop_back();
    return packet;
  };
  if (!started_) {
    // A video stream that does not start at 0 may have lost its first packets: wait for a few
    // so the oldest of them leads.
    if (isVideo && s != 0 && list_.size() < 5) return nullptr;
    LOG_D("rcv first packet firstSeq = %d", s);
    started_ = 1;
    expected_ = static_cast<uint16_t>(s + 1);
    return take();
  }
  if (s == expected_) {
    behindRun_ = 0;
    expected_ = static_cast<uint16_t>(expected_ + 1);
    return take();
  }
  if (newer(expected_, s)) {
    if (deliverOlder) return take();
    const uint16_t ahead = static_cast<uint16_t>(s - lastBehind_);
    const uint16_t back = static_cast<uint16_t>(lastBehind_ - s);
    if (behindRun_ > 0 && ahead != 0 && ahead <= kResyncStep) {
      ++behindRun_;
      lastBehind_ = s;
    } else if (behindRun_ == 0 || back > kResyncStep) {
      behindRun_ = 1;
      lastBehind_ = s;
    }  // else reordered or repeated within the run: it neither extends nor breaks it
    if (behindRun_ >= kResyncRun) {
      LOG_W("reorder list follows the stream again at seq %u (expected %u, %d packets in order behind it)", s,
            expected_, behindRun_);
      behindRun_ = 0;
      expected_ = static_cast<uint16_t>(s + 1);
      return take();
    }
    list_.pop_back();
    return nullptr;
  }
  // A gap, or a number exactly half the sequence space away (treated as a gap so the list
  // never stalls on it).
  if (static_cast<int32_t>(list_.size()) < depth_) return nullptr;
  LOG_D("getPacketFromList with seq lostord=%i count=%i", s, static_cast<int>(list_.size()));
  behindRun_ = 0;
  expected_ = static_cast<uint16_t>(s + 1);
  return take();
}
