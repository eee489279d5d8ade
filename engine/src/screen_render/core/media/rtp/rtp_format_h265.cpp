/*
 * Parses one RTP payload per call into a result that points at the received bytes or at
 * first_fragment_. Parse sends fragments to ParseFu and the rest to ParseSingleOrAp; only a first
 * fragment is copied, because its two-byte NAL header must be rebuilt. An AP is judged by its
 * first unit alone. An SPS found there is read for the picture size but, unlike in the H.264
 * depacketiser, not rewritten.
 */
#include "core/media/rtp/rtp_format_h265.h"

#include "common/logger.h"
#include "core/media/base/size_prefixed_units.h"
#include "core/media/rtp/h265_sps_parser.h"

namespace {

constexpr uint8_t kNalTypeBits = 0x7E;
constexpr uint8_t kFuTypeMask = 0x3F;
constexpr uint8_t kFuStartBit = 0x80;
// The F bit and the high bit of LayerId, kept in a rebuilt header.
constexpr uint8_t kFAndLayerIdHighBit = 0x81;
constexpr size_t kPayloadHeaderSize = 2;
constexpr size_t kFuHeaderSize = 1;

enum H265NaluType : uint8_t {
  kIdrWRadl = 19,
  kIdrNLp = 20,
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kPrefixSei = 39,
  kSuffixSei = 40,
  kAp = 48,
  kFu = 49,
};

// The type sits in bits 1 to 6: 0x42 gives 33, an SPS.
uint8_t NalType(uint8_t first_byte) { return static_cast<uint8_t>((first_byte & kNalTypeBits) >> 1); }

// Parameter sets and SEI count as key because only an AP's first unit is looked at: one holding
// VPS, SPS, PPS and IDR would otherwise pass as delta.
bool IsKeyFrameNalu(uint8_t type) {
  switch (type) {
    case kIdrWRadl:
    case kIdrNLp:
    case kVps:
    case kSps:
    case kPps:
    case kPrefixSei:
    case kSuffixSei:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool RtpDepacketizerH265::Parse(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) {
  if (length == 0) {
    LOG_E("H265 empty payload");
    return false;
  }
  first_fragment_.reset();
  size_t offset = 0;
  if (NalType(payload[0]) == kFu) {
    if (!ParseFu(parsed, payload, length, &offset)) return false;
  } else if (!ParseSingleOrAp(parsed, payload, length)) {
    return false;
  }
  // Only ParseFu fills this buffer, and only for a start fragment, so its presence tells which
  // bytes to hand on.
  if (first_fragment_) {
    parsed->payload = first_fragment_->data();
    parsed->payload_length = first_fragment_->size();
  } else {
    parsed->payload = payload + offset;
    parsed->payload_length = length - offset;
  }
  return true;
}

bool RtpDepacketizerH265::CheckApLengths(const uint8_t* data, size_t length) {
  // Only the walk's verdict on the lengths matters, so the callback ignores the units.
  return WalkSizePrefixedUnits(data, length, 0, [](size_t, size_t) {});
}

bool RtpDepacketizerH265::ParseSingleOrAp(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) {
  RtpVideoHeaderInfo& video = parsed->video_header;
  video.width = 0;
  video.height = 0;
  video.codec = kRtpVideoH265;
  // At least five bytes are needed to read payload[4] below; single units of four bytes or fewer
  // are refused too.
  if (length <= 4) {
    LOG_E("H265 packet truncated: %zu bytes", length);
    return false;
  }

  uint8_t type;
  size_t sps_start;
  // The F bit is masked here as in the fragment test.
  if (NalType(payload[0]) == kAp) {
    if (!CheckApLengths(payload + kPayloadHeaderSize, length - kPayloadHeaderSize)) {
      LOG_E("AP packet with incorrect NALU packet lengths.");
      return false;
    }
    // Bytes 0 and 1 are the payload header, 2 and 3 the unit's size, 4 and 5 its NAL header.
    type = NalType(payload[4]);
    // After the first unit's size field and NAL unit header.
    sps_start = 6;
    video.codec_header.packetization_type = kH264StapA;
  } else {
    type = NalType(payload[0]);
    sps_start = 2;
    video.codec_header.packetization_type = kH264SingleNalu;
  }
  video.is_first_packet = true;
  video.codec_header.nalu_type = type;

  // A five-byte AP with a one-byte unit passes the checks above, so the start of 6 is cut to the
  // length and the parser gets an empty range.
  if (type == kSps) {
    // An AP's first unit may be shorter than the packet; the parser stops
    // at the end of the data either way.
    H265SpsParser sps(payload + (sps_start < length ? sps_start : length),
                      length > sps_start ? length - sps_start : 0);
    // If parsing fails the packet is still accepted, with width and height left at 0.
    if (sps.Parse()) {
      video.width = sps.width();
      video.height = sps.height();
    }
  }
  parsed->frame_type = IsKeyFrameNalu(type) ? kVideoFrameKey : kVideoFrameDelta;
  return true;
}

bool RtpDepacketizerH265::ParseFu(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length,
                                  size_t* offset) {
  if (length < kPayloadHeaderSize + kFuHeaderSize) {
    LOG_E("FU NAL units truncated.");
    return false;
  }
  const uint8_t fu_type = payload[2] & kFuTypeMask;
  const bool first_fragment = (payload[2] & kFuStartBit) != 0;
  if (first_fragment) {
    // Rebuilt header (type from the FU header, F bit, LayerId and TID from
    // the payload header), then the fragment data.
    first_fragment_ = std::make_unique<BufferT<uint8_t>>(0, length - 1);
    first_fragment_->Append(payload + 1, length - 1);
    // Copying from byte 1 left just two bytes ahead of the data for the new header. Payload header
    // 0x62 0x01 with FU header 0x93 (start, type 19) gives 0x26 0x01.
    first_fragment_->data()[0] = static_cast<uint8_t>((payload[0] & kFAndLayerIdHighBit) | (fu_type << 1));
    first_fragment_->data()[1] = payload[1];
    *offset = 1;
  } else {
    *offset = kPayloadHeaderSize + kFuHeaderSize;
  }
  parsed->frame_type = (fu_type == kIdrWRadl || fu_type == kIdrNLp) ? kVideoFrameKey : kVideoFrameDelta;
  RtpVideoHeaderInfo& video = parsed->video_header;
  video.width = 0;
  video.height = 0;
  video.codec = kRtpVideoH265;
  video.is_first_packet = first_fragment;
  video.codec_header.packetization_type = kH264FuA;
  video.codec_header.nalu_type = fu_type;
  return true;
}
