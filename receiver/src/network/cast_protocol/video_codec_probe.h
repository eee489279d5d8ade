#pragma once
// Tells H.264 from H.265 by the parameter sets of an Annex-B access unit: the engine hands the
// program no codec, and senders that offer only H.265 send H.265.
#include <cstddef>
#include <cstdint>

namespace ovix_receivers::network::cast_protocol {

enum class VideoCodecGuess { Unknown, H264, H265 };

// Unknown until the data holds an H.264 SPS or IDR slice, or an H.265 VPS, SPS or PPS.
VideoCodecGuess probe_annexb_codec(const uint8_t* data, size_t size);

}  // namespace ovix_receivers::network::cast_protocol
