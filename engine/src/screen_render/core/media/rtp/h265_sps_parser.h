#pragma once
// Reads the picture size from an H.265 sequence parameter set.
#include <cstddef>
#include <cstdint>

class H265SpsParser {
 public:
  // The SPS from sps_video_parameter_set_id on (after the 2-byte NAL
  // header), escaped as received; the bytes are borrowed.
  H265SpsParser(const uint8_t* sps, size_t length) : sps_(sps), length_(length) {}
  virtual ~H265SpsParser() = default;

  // Each refusal logs one line.
  bool Parse();
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }

 private:
  const uint8_t* const sps_;
  const size_t length_;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
};
