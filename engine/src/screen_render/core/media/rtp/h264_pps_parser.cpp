/*
 * Pulls parameter-set ids out of escaped H.264 data by unescaping it first and then reading
 * consecutive Exp-Golomb codes, so a slice can be matched to its PPS and a PPS to its SPS.
 */
#include "core/media/rtp/h264_pps_parser.h"

#include <vector>

#include "common/logger.h"
#include "core/media/base/bit_reader.h"
#include "core/media/rtp/h264_common.h"

bool H264PpsParser::ReadIds(const uint8_t* data, size_t length, uint32_t* pps_id, uint32_t* sps_id) {
  const std::vector<uint8_t> rbsp = h264::ParseRbsp(data, length);
  BitReader reader(rbsp.data(), rbsp.size());
  uint32_t pps = 0;
  uint32_t sps = 0;
  // Both codes must be read before either output is written, so a truncated PPS leaves the
  // caller's values untouched.
  if (!reader.ReadExponentialGolomb(&pps) || !reader.ReadExponentialGolomb(&sps)) {
    LOG_W("PPS truncated: %zu bytes", length);
    return false;
  }
  *pps_id = pps;
  *sps_id = sps;
  return true;
}

std::optional<uint32_t> H264PpsParser::ReadIdFromSlice(const uint8_t* data, size_t length) {
  // Three codes of at most 63 bits need 24 RBSP bytes, which 40 received
  // bytes always hold; the rest of the slice need not be unescaped.
  constexpr size_t kSliceHeaderPrefix = 40;
  // At worst 13 of the 40 bytes are escapes, which leaves 27.
  const std::vector<uint8_t> rbsp =
      h264::ParseRbsp(data, length < kSliceHeaderPrefix ? length : kSliceHeaderPrefix);
  BitReader reader(rbsp.data(), rbsp.size());
  uint32_t first_mb_in_slice = 0;
  uint32_t slice_type = 0;
  uint32_t pps_id = 0;
  if (!reader.ReadExponentialGolomb(&first_mb_in_slice) || !reader.ReadExponentialGolomb(&slice_type) ||
      !reader.ReadExponentialGolomb(&pps_id)) {
    return std::nullopt;
  }
  return pps_id;
}
