#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovix_receivers::media {

// The newest parameter sets of an Annex-B stream (H.264: SPS and PPS; H.265: VPS, SPS and
// PPS), kept for a decoder that has to start over without the access units they came in.
// One unit of each kind; a unit longer than kMaxUnitBytes is not kept, and the older one of
// its kind is forgotten with it (it no longer describes the stream).
class ParameterSets {
 public:
  static constexpr size_t kMaxUnitBytes = 4096;

  explicit ParameterSets(bool hevc = false) : hevc_(hevc) {}

  // Takes the parameter sets of one access unit. They come before its first slice, so the
  // look ends there.
  void remember(const uint8_t* data, size_t size);
  bool empty() const;
  // The kept units in the order a decoder needs them (VPS, SPS, PPS), each behind a
  // four-byte start code; empty when none is kept.
  std::vector<uint8_t> annexb() const;
  void clear();

 private:
  bool hevc_;
  std::array<std::vector<uint8_t>, 3> units_;  // VPS, SPS, PPS
};

}  // namespace ovix_receivers::media
