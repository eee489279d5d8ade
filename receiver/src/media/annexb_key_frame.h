#pragma once

#include <cstddef>
#include <cstdint>

namespace ovix_receivers::media {

// Whether an Annex-B access unit holds a picture that decodes without earlier ones:
// an IDR slice for H.264, an IRAP picture (BLA, IDR or CRA) for H.265.
bool annexb_has_key_frame(const uint8_t* data, size_t size, bool hevc);

}  // namespace ovix_receivers::media
