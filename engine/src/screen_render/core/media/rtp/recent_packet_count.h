#pragma once
// The packets a stream brought lately: one count per second of the clock, for the current
// second and the ones before it that fill the window.
#include <array>
#include <cstdint>

class RecentPacketCount {
 public:
  static constexpr int64_t kWindowMs = 8000;

  void Add(int64_t now_ms);
  // The packets of the window that ends now.
  uint64_t Count(int64_t now_ms) const;

 private:
  static constexpr int64_t kBucketMs = 1000;
  static constexpr int64_t kBuckets = kWindowMs / kBucketMs;

  std::array<uint32_t, kBuckets> per_bucket_{};
  int64_t newest_bucket_ = -1;  // -1: nothing counted yet
};
