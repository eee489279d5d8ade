// The receiver's keeping of the parameter sets of every pushed video access unit (those of
// dropped packets, and those a software decoder that takes over is given).
#include <vector>

#include "fuzz_check.h"
#include "media/parameter_sets.h"

using ovix_receivers::media::ParameterSets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the access unit's end is caught.
  const std::vector<uint8_t> unit(data, data + size);
  for (const bool hevc : {false, true}) {
    ParameterSets sets(hevc);
    sets.remember(unit.data(), unit.size());
    sets.remember(unit.data(), unit.size() / 2);  // a later, shorter one replaces what it holds
    const std::vector<uint8_t> kept = sets.annexb();
    FUZZ_CHECK(kept.size() <= 3 * (4 + ParameterSets::kMaxUnitBytes));
    FUZZ_CHECK(kept.empty() == sets.empty());
    // Nothing is kept that did not come behind a start code.
    if (size < 4) FUZZ_CHECK(kept.empty());
    TouchBytes(kept.data(), kept.size());
  }
  return 0;
}
