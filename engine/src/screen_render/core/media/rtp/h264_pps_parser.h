#pragma once
// Reads the parameter-set ids of an H.264 PPS and of a slice header.
#include <cstddef>
#include <cstdint>
#include <optional>

class H264PpsParser {
 public:
  // PPS body after the NAL header: pic_parameter_set_id, seq_parameter_set_id.
  static bool ReadIds(const uint8_t* data, size_t length, uint32_t* pps_id, uint32_t* sps_id);
  // Slice data after the NAL header: the pic_parameter_set_id of the slice.
  static std::optional<uint32_t> ReadIdFromSlice(const uint8_t* data, size_t length);
};
