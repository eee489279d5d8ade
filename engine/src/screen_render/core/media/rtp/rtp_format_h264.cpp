/*
 * Parses one RTP payload per call. Parse resets the per-packet state, sends FU-A fragments to
 * ParseFuA and the rest to ParseNalUnits, then points the result at offset_ and length_ within
 * either the received bytes or modified_buffer_. That buffer is filled only where bytes must
 * change: for a rewritten SPS, or for the rebuilt NAL header of a first fragment. Fragments are
 * not joined here; each is handed on by itself. A false return can leave the parsed struct partly
 * filled.
 */
#include "core/media/rtp/rtp_format_h264.h"

#include <atomic>
#include <optional>

#include "common/logger.h"
#include "core/media/base/metrics.h"
#include "core/media/base/size_prefixed_units.h"
#include "core/media/rtp/h264_pps_parser.h"
#include "core/media/rtp/h264_sps_vui_rewriter.h"

namespace {

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kFBitAndNriMask = 0xE0;
constexpr uint8_t kFuStartBit = 0x80;
constexpr size_t kStapAHeaderSize = 1;
constexpr size_t kLengthFieldSize = 2;

enum NaluType : uint8_t {
  kSlice = 1,
  kIdr = 5,
  kSps = 7,
  kPps = 8,
  kStapA = 24,
  kFuA = 28,
};

// Outcome of an SPS rewrite as a histogram sample.
int32_t SpsValiditySample(SpsRewriteResult result) {
  switch (result) {
    case kSpsRewriteNotNeeded:
      return 0;
    case kSpsRewriteAlreadySuitable:
      return 1;
    case kSpsRewriteRewritten:
      return 2;
    case kSpsRewriteFailure:
      break;
  }
  // A failure and any unlisted result share this sample, which stays below the boundary of 8 given
  // to the histogram.
  return 3;
}

}  // namespace

bool RtpDepacketizerH264::Parse(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) {
  if (length == 0) {
    LOG_E("H264 empty payload");
    return false;
  }
  offset_ = 0;
  length_ = length;
  // Frees the bytes the previous result may point into, so a parsed payload must be used up before
  // the next Parse.
  modified_buffer_.reset();
  parsed->video_header.codec_header.nalus_length = 0;

  const uint8_t nal_type = payload[0] & kNalTypeMask;
  const bool ok =
      nal_type == kFuA ? ParseFuA(parsed, payload, length) : ParseNalUnits(parsed, payload, length);
  if (!ok) return false;

  parsed->payload = (modified_buffer_ ? modified_buffer_->data() : payload) + offset_;
  parsed->payload_length = length_;
  return true;
}

bool RtpDepacketizerH264::ReadStapALengths(const uint8_t* data, size_t length, std::vector<size_t>* offsets) {
  // Offsets are of the NAL header, counted from the STAP-A header.
  return WalkSizePrefixedUnits(
      data, length, 0, [offsets](size_t unit, size_t) { offsets->push_back(unit + kStapAHeaderSize); });
}

bool RtpDepacketizerH264::ParseNalUnits(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) {
  RtpVideoHeaderInfo& video = parsed->video_header;
  RtpVideoHeaderH264& h264 = video.codec_header;
  video.width = 0;
  video.height = 0;
  video.codec = kRtpVideoH264;
  video.is_first_packet = true;

  const uint8_t nal_type = payload[0] & kNalTypeMask;
  const bool stap_a = nal_type == kStapA;
  std::vector<size_t> offsets;
  if (stap_a) {
    // The STAP-A header, a two-byte length and one NAL header byte make four, the least that
    // reading payload[3], the first unit's header, needs.
    if (length < 4) {
      LOG_E("H264 STAP-A packet truncated: %zu bytes", length);
      return false;
    }
    if (!ReadStapALengths(payload + kStapAHeaderSize, length - kStapAHeaderSize, &offsets)) {
      LOG_E("H264 STAP-A packet with incorrect NALU packet lengths.");
      return false;
    }
    h264.packetization_type = kH264StapA;
    h264.nalu_type = payload[3] & kNalTypeMask;
  } else {
    offsets.push_back(0);
    h264.packetization_type = kH264SingleNalu;
    h264.nalu_type = nal_type;
  }
  // The loop below never sets the type back to delta, so an SPS or IDR unit at any place in the
  // packet marks it as key.
  parsed->frame_type = kVideoFrameDelta;

  // One past the last unit, as if another length field followed.
  offsets.push_back(length + kLengthFieldSize);
  // A unit ends where the next one's length field begins, two bytes before the next offset. A
  // 12-byte STAP-A with units of 3 and 4 bytes has offsets 3 and 8 and the closing 14, which gives
  // [3, 6) and [8, 12).
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    const size_t start = offsets[i];
    const size_t end = offsets[i + 1] - kLengthFieldSize;
    // Without this check an empty unit would have the next length field read as its header, and
    // body_length would wrap around to a huge value.
    if (end <= start) {
      LOG_E("H264 packet with an empty NAL unit");
      return false;
    }
    H264NaluRecord record;
    record.type = payload[start] & kNalTypeMask;
    record.offset = start;
    record.size = end - start;
    const uint8_t* body = payload + start + 1;
    const size_t body_length = end - start - 1;

    switch (record.type) {
      case kIdr:
        parsed->frame_type = kVideoFrameKey;
        [[fallthrough]];
      case kSlice:
        if (std::optional<uint32_t> pps_id = H264PpsParser::ReadIdFromSlice(body, body_length)) {
          record.pps_id = static_cast<int32_t>(*pps_id);
        }
        break;
      case kSps:
        HandleSps(parsed, &record, payload, length, start, end, stap_a);
        parsed->frame_type = kVideoFrameKey;
        break;
      case kPps: {
        uint32_t pps_id = 0;
        uint32_t sps_id = 0;
        if (H264PpsParser::ReadIds(body, body_length, &pps_id, &sps_id)) {
          record.pps_id = static_cast<int32_t>(pps_id);
          record.sps_id = static_cast<int32_t>(sps_id);
        }
        break;
      }
      case kStapA:
      case kFuA:
        LOG_E("H264 STAP-A holding an aggregated or fragmented unit (type %u)", record.type);
        return false;
      default:
        break;
    }
    // Units past the tenth get no record; the packet is still taken.
    if (h264.nalus_length < kMaxNalusPerPacket) h264.nalus[h264.nalus_length++] = record;
  }
  return true;
}

void RtpDepacketizerH264::HandleSps(ParsedRtpPayload* parsed, H264NaluRecord* record, const uint8_t* payload,
                                    size_t length, size_t start, size_t end, bool stap_a) {
  // Everything before the SPS body: the STAP-A header, earlier units, this
  // unit's length field and its NAL header byte.
  auto output = std::make_unique<BufferT<uint8_t>>(0, length + 64);
  output->Append(payload, start + 1);
  std::optional<H264SpsInfo> sps;
  const SpsRewriteResult result =
      H264SpsVuiRewriter::RewriteSps(payload + start + 1, end - (start + 1), &sps, output.get());
  if (result == kSpsRewriteRewritten) {
    // Counts the NAL header byte and the rewritten SPS, as output also holds the start bytes that
    // come before them.
    const size_t new_unit_size = output->size() - start;
    if (stap_a && new_unit_size > 0xFFFF) {
      // The length field cannot carry it: hand the packet on as received.
      LOG_W("H264 rewritten SPS of %zu bytes does not fit a STAP-A unit", new_unit_size);
    } else {
      if (stap_a) {
        // The length field in front of the unit must match its new size, or the units after it
        // would be split wrongly. With start 3 and 20 bytes of output the unit has 17, so bytes 1
        // and 2 become 0x00 and 0x11.
        output->data()[start - 2] = static_cast<uint8_t>(new_unit_size >> 8);
        output->data()[start - 1] = static_cast<uint8_t>(new_unit_size);
      }
      // Brings over the units behind the SPS; for a single NAL unit end equals length and nothing
      // is added.
      output->Append(payload + end, length - end);
      length_ = output->size();
      offset_ = 0;
      modified_buffer_ = std::move(output);
    }
  }

  // The size and id are taken whenever the SPS was parsed, even if its bytes were left as
  // received.
  if (sps) {
    parsed->video_header.width = static_cast<uint16_t>(sps->width);
    parsed->video_header.height = static_cast<uint16_t>(sps->height);
    record->sps_id = static_cast<int32_t>(sps->id);
  }

  // Shared by all instances, whichever thread they run on, hence atomic.
  static std::atomic<MetricsHistogram*> histogram{nullptr};
  AddToCachedHistogram(
      &histogram, [] { return GetEnumerationHistogram("Video.H264.SpsValidity", 8); },
      SpsValiditySample(result));
}

// Byte 0 carries the F and NRI bits, byte 1 the start bit and the type of the fragmented unit; the
// data starts at byte 2.
bool RtpDepacketizerH264::ParseFuA(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) {
  if (length < 2) {
    LOG_E("H264 FU-A NAL units truncated.");
    return false;
  }
  const uint8_t fnri = payload[0] & kFBitAndNriMask;
  const uint8_t original_type = payload[1] & kNalTypeMask;
  const bool first_fragment = (payload[1] & kFuStartBit) != 0;
  RtpVideoHeaderInfo& video = parsed->video_header;
  RtpVideoHeaderH264& h264 = video.codec_header;

  if (first_fragment) {
    offset_ = 0;
    length_ -= 1;
    H264NaluRecord record;
    record.type = original_type;
    if (std::optional<uint32_t> pps_id = H264PpsParser::ReadIdFromSlice(payload + 2, length - 2)) {
      record.pps_id = static_cast<int32_t>(*pps_id);
    }
    // The rebuilt NAL header, then the fragment data.
    modified_buffer_ = std::make_unique<BufferT<uint8_t>>(0, length - 1);
    modified_buffer_->Append(payload + 1, length - 1);
    // The copy began at byte 1, so the FU header's place now takes the NAL header. Bytes 0x7C and
    // 0x85 give 0x60 | 0x05 = 0x65, an IDR unit.
    modified_buffer_->data()[0] = static_cast<uint8_t>(fnri | original_type);
    record.offset = 0;
    record.size = 0;
    h264.nalus[0] = record;
    h264.nalus_length = 1;
  } else {
    // Later fragments need no NAL header, so both leading bytes are skipped in place without a
    // copy; nalus_length stays at the 0 set by Parse.
    offset_ = 2;
    length_ -= 2;
  }

  // The type is repeated in each fragment, so all the fragments of an IDR unit are marked key, not
  // just the first.
  parsed->frame_type = original_type == kIdr ? kVideoFrameKey : kVideoFrameDelta;
  video.width = 0;
  video.height = 0;
  video.codec = kRtpVideoH264;
  video.is_first_packet = first_fragment;
  h264.packetization_type = kH264FuA;
  h264.nalu_type = original_type;
  return true;
}
