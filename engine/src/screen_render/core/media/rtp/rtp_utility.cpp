/*
 * Tells RTCP from RTP and decodes an RTP header from a byte span it neither owns nor copies.
 * Parsing goes from the fixed 12 bytes to the CSRC list and then to the optional extension block.
 * A failure in the first checks leaves the caller's header untouched, while a later one can leave
 * it partly filled, so its contents count only when the parse succeeds.
 */
#include "core/media/rtp/rtp_utility.h"

#include "common/logger.h"
#include "core/media/base/rtp_header_size.h"

namespace {
constexpr size_t kRtpFixedHeaderSize = 12;
constexpr uint16_t kOneByteExtensionProfile = 0xBEDE;
constexpr uint8_t kOneByteExtensionPadding = 0;
constexpr uint8_t kOneByteExtensionEnd = 15;
}  // namespace

bool RtpUtilityParser::IsRtcpPacket() const {
  // Four bytes are the common RTCP header; the null test comes first because the span's end is
  // null too.
  if (!begin_ || end_ - begin_ < 4) return false;
  if ((begin_[0] >> 6) != 2) return false;
  const uint8_t type = begin_[1];
  // The RTCP packet types 192 (FIR), 195 (IJ) and 200..207 (SR, RR, SDES,
  // BYE, APP, RTPFB, PSFB, XR); everything else is taken as RTP.
  return type == 192 || type == 195 || (type >= 200 && type <= 207);
}

bool RtpUtilityParser::ParseRtp(RtpHeaderInfo* header, const RtpHeaderExtensionTable* table) const {
  if (!begin_) return false;
  const size_t length = static_cast<size_t>(end_ - begin_);
  if (length < kRtpFixedHeaderSize) return false;

  const uint8_t version = begin_[0] >> 6;
  const bool has_padding = (begin_[0] & 0x20) != 0;
  const bool has_extension = (begin_[0] & 0x10) != 0;
  const uint8_t csrc_count = begin_[0] & 0x0F;
  const bool marker = (begin_[1] & 0x80) != 0;
  const uint8_t payload_type = begin_[1] & 0x7F;
  const uint16_t sequence_number = ReadBigEndian16(begin_ + 2);
  const uint32_t timestamp = ReadBigEndian32(begin_ + 4);
  const uint32_t ssrc = ReadBigEndian32(begin_ + 8);

  if (version != 2) return false;
  const size_t csrc_bytes = 4u * csrc_count;
  // With 15 CSRCs the header needs 12 + 60 = 72 bytes. Nothing has been written to the caller's
  // header up to this point.
  if (kRtpFixedHeaderSize + csrc_bytes > length) return false;

  header->marker = marker;
  header->payload_type = payload_type;
  header->sequence_number = sequence_number;
  header->timestamp = timestamp;
  header->ssrc = ssrc;
  header->csrc_count = csrc_count;
  // The last byte of a padded packet gives the padding size, itself included. It is unchecked
  // until the final return.
  header->padding_length = has_padding ? begin_[length - 1] : 0;

  const uint8_t* ptr = begin_ + kRtpFixedHeaderSize;
  // The count comes from four bits, so at most 15 entries are written.
  for (uint8_t i = 0; i < csrc_count; ++i, ptr += 4) header->csrcs[i] = ReadBigEndian32(ptr);

  header->header_length = kRtpFixedHeaderSize + csrc_bytes;
  header->extension.has_transmission_time_offset = false;
  header->extension.transmission_time_offset = 0;
  header->extension.has_absolute_send_time = false;
  header->extension.absolute_send_time = 0;

  if (has_extension) {
    const size_t header_length = RtpHeaderSize(begin_, length, RtpCsrcs::kCounted);
    if (header_length == 0) return false;
    header->header_length += 4;
    if (header_length > length) return false;
    const uint16_t profile = ReadBigEndian16(ptr);
    ptr += 4;
    if (profile == kOneByteExtensionProfile) {
      ParseOneByteExtensionHeader(header, table, ptr, begin_ + header_length);
    }
    // Any other profile (two-byte elements among them) is skipped unread.
    header->header_length = header_length;
  }

  // Equality is allowed and means an empty payload: a 12-byte header with 4 bytes of padding fits
  // a 16-byte packet.
  return header->header_length + header->padding_length <= length;
}

// An element is one byte of id and length, then len + 1 data bytes: 0x32 announces id 3 with three
// bytes. A malformed element ends the walk but does not fail the packet, and values read before it
// stay.
void RtpUtilityParser::ParseOneByteExtensionHeader(RtpHeaderInfo* header,
                                                   const RtpHeaderExtensionTable* table, const uint8_t* data,
                                                   const uint8_t* data_end) const {
  if (!table) return;
  while (data < data_end) {
    const uint8_t id = *data >> 4;
    const uint8_t len = *data & 0x0F;
    ++data;
    // Padding is a lone byte without data, so its length bits are ignored.
    if (id == kOneByteExtensionPadding) continue;
    if (id == kOneByteExtensionEnd) return;
    // Keeps the reads below inside the block: len 2 needs three bytes, so two remaining bytes end
    // the walk.
    if (static_cast<size_t>(data_end - data) < static_cast<size_t>(len) + 1) return;

    switch (table->GetType(id)) {
      // An id the table does not register is stepped over by its length.
      case kRtpExtensionNone:
        break;
      case kRtpExtensionTransmissionTimeOffset:
        if (len != 2) return;
        header->extension.transmission_time_offset = ReadBigEndianSigned24(data);
        header->extension.has_transmission_time_offset = true;
        break;
      case kRtpExtensionAbsoluteSendTime:
        if (len != 2) return;
        header->extension.absolute_send_time = ReadBigEndian24(data);
        header->extension.has_absolute_send_time = true;
        break;
      case kRtpExtensionTransportSequenceNumber:
        if (len != 1) {
          LOG_I("Incorrect transport sequence number len: %d", len);
          return;
        }
        header->extension.transport_sequence_number = ReadBigEndian16(data);
        header->extension.has_transport_sequence_number = true;
        break;
    }
    data += len + 1;
  }
}
