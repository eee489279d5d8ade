/*
 * Picks the parameter sets out of an access unit and keeps the latest of each kind in a fixed
 * slot. The unit header decides the slot, or whether the walk skips the unit or ends at it.
 * Writing the slots back in index order gives the order decoding needs.
 */
#include "media/parameter_sets.h"

#include "media/annexb_units.h"

namespace ovix_receivers::media {

namespace {

// Negative, so that neither can be taken for a slot number.
constexpr int kNotKept = -1;
constexpr int kSlice = -2;

constexpr int kAvcLastSlice = 5;  // IDR
constexpr int kAvcSps = 7;
constexpr int kAvcPps = 8;
constexpr int kHevcLastVcl = 31;
constexpr int kHevcVps = 32;

// Where a unit is kept (0 VPS, 1 SPS, 2 PPS), or what it is when it is not.
int kind_of(const uint8_t* unit, size_t rest, bool hevc) {
  const uint8_t header = unit[0];
  if ((header & 0x80) != 0) return kNotKept;  // forbidden zero bit
  if (hevc) {
    // The type sits in bits 1 to 6: 0x42 gives 33, an SPS, and so slot 1.
    const int type = (header >> 1) & 0x3F;
    if (type <= kHevcLastVcl) return kSlice;
    // A one-byte unit ends here, since the layer number needs unit[1].
    if (type > kHevcVps + 2 || rest < 2) return kNotKept;
    // Sets of other layers are not the base decoder's.
    const int layer = ((header & 1) << 5) | (unit[1] >> 3);
    return layer == 0 ? type - kHevcVps : kNotKept;
  }
  const int type = header & 0x1F;
  if (type >= 1 && type <= kAvcLastSlice) return kSlice;
  if (type == kAvcSps) return 1;
  if (type == kAvcPps) return 2;
  return kNotKept;
}

}  // namespace

void ParameterSets::remember(const uint8_t* data, size_t size) {
  find_annexb_unit(data, size, [this](const uint8_t* unit, size_t rest) {
    const int kind = kind_of(unit, rest, hevc_);
    if (kind == kSlice) return true;
    if (kind == kNotKept) return false;
    std::vector<uint8_t>& kept = units_[static_cast<size_t>(kind)];
    const size_t length = annexb_unit_size(unit, rest);
    if (length > kMaxUnitBytes) {
      kept.clear();
    } else {
      kept.assign(unit, unit + length);
    }
    return false;
  });
}

bool ParameterSets::empty() const {
  for (const auto& unit : units_) {
    if (!unit.empty()) return false;
  }
  return true;
}

std::vector<uint8_t> ParameterSets::annexb() const {
  std::vector<uint8_t> out;
  for (const auto& unit : units_) {
    // A missing kind leaves no start code behind.
    if (unit.empty()) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

void ParameterSets::clear() {
  for (auto& unit : units_) unit.clear();
}

}  // namespace ovix_receivers::media
