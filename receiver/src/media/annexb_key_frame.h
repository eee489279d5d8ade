#pragma once

#include <cstddef>
#include <cstdint>

namespace ovix_receivers::media {

// Whether an Annex-B access unit is one a decoder can start from. H.264: an IDR slice or a
// recovery-point SEI (intra refresh and open GOPs send no second IDR); parameter sets alone
// are not, since many senders put them before every picture. H.265: an IRAP picture (BLA,
// IDR or CRA).
bool annexb_has_key_frame(const uint8_t* data, size_t size, bool hevc);

}  // namespace ovix_receivers::media
