/*
 * Gathers stream bytes in one buffer, allocated on first use, and runs a three-state parser over
 * them after each copy. The state, the read position and the kind and length already read live in
 * members, so a record may be split across feed() calls at any byte. A length above the limit sets
 * broken_, which stops all parsing until reset().
 */
#include "core/media/common/tcp_media_record_parser.h"

#include <cstring>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/byte_io.h"
#include "core/media/common/rtp_fixed_header.h"

namespace {

uint32_t readBe32(const unsigned char* p) { return ReadBigEndian32(p); }

}  // namespace

void TcpMediaRecordParser::reset() {
  fill_ = 0;
  parsePos_ = 0;
  recordKind_ = 0;
  recordLength_ = 0;
  parserState_ = 0;
  broken_ = false;
}

void TcpMediaRecordParser::release() {
  reset();
  buffer_.reset();
}

bool TcpMediaRecordParser::feed(const char* data, unsigned len) {
  if (!buffer_) buffer_.reset(new unsigned char[kBufferSize]);
  // An unbroken parse() leaves fewer than 2008 bytes (two 4-byte fields and an incomplete packet
  // of at most 2000), so the next round has room however long the input is.
  while (!broken_ && fill_ < kBufferSize && len > 0) {
    uint32_t room = kBufferSize - fill_;
    uint32_t n = len < room ? len : room;
    std::memcpy(buffer_.get() + fill_, data, n);
    fill_ += n;
    data += n;
    len -= n;
    parse();
  }
  return !broken_;
}

void TcpMediaRecordParser::parse() {
  for (;;) {
    if (parsePos_ >= fill_) return;
    uint32_t available = fill_ - parsePos_;
    if (parserState_ == 0) {
      if (available < 4) return;
      recordKind_ = readBe32(buffer_.get() + parsePos_);
      parsePos_ += 4;
      parserState_ = 1;
    } else if (parserState_ == 1) {
      if (available < 4) return;
      uint32_t length = readBe32(buffer_.get() + parsePos_);
      if (length > kMaxRecordLength) {
        LOG_E("cur_pack_len:%d invalid", static_cast<int>(length));
        broken_ = true;
        return;
      }
      recordLength_ = length;
      parsePos_ += 4;
      parserState_ = 2;
    } else {
      if (available < recordLength_) return;
      unsigned char* packet = buffer_.get() + parsePos_;
      parsePos_ += recordLength_;
      // Too short to hold the fixed header: rewriting it would touch the next record's bytes.
      if (recordLength_ < kRtpHeaderLength) {
        LOG_BURST(shortRecordLog_, LOG_WARN,
                  "tcp media record of %u bytes is shorter than an RTP header, dropped", recordLength_);
      } else if (callback_) {
        rtp_fixed_header::toHostOrder(packet);
        callback_(static_cast<int>(recordKind_), packet, recordLength_);
      }
      // The unread rest moves to the front so that the next record starts at offset 0. With fill_
      // at 150 and a 100-byte packet, parsePos_ is 108 and 42 bytes stay. This has to follow the
      // callback, whose packet pointer lies in the same buffer.
      std::memmove(buffer_.get(), buffer_.get() + parsePos_, fill_ - parsePos_);
      fill_ -= parsePos_;
      parsePos_ = 0;
      recordLength_ = 0;
      recordKind_ = 0;
      parserState_ = 0;
    }
  }
}
