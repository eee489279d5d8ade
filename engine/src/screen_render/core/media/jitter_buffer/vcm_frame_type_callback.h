#pragma once
#include <cstdint>

// Asks the sender for a key frame (an RTCP FIR when RTCP is on).
class VCMFrameTypeCallback {
 public:
  // 0 or more: sent or nothing to do; below 0: failed.
  virtual int32_t RequestKeyFrame() = 0;
  virtual ~VCMFrameTypeCallback() = default;
};
