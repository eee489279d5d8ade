#include "core/media/rtp/recent_packet_count.h"

#include <algorithm>

namespace {
int64_t BucketOf(int64_t now_ms, int64_t bucket_ms) { return std::max<int64_t>(0, now_ms) / bucket_ms; }
}  // namespace

void RecentPacketCount::Add(int64_t now_ms) {
  const int64_t bucket = BucketOf(now_ms, kBucketMs);
  if (bucket > newest_bucket_) {
    // The buckets of the seconds passed since are reused, emptied first.
    const int64_t passed = std::min(bucket - newest_bucket_, kBuckets);
    for (int64_t b = bucket - passed + 1; b <= bucket; ++b)
      per_bucket_[static_cast<size_t>(b % kBuckets)] = 0;
    newest_bucket_ = bucket;
  }
  // A clock that went back counts in the newest bucket.
  ++per_bucket_[static_cast<size_t>(newest_bucket_ % kBuckets)];
}

uint64_t RecentPacketCount::Count(int64_t now_ms) const {
  const int64_t oldest = std::max({int64_t{0}, newest_bucket_, BucketOf(now_ms, kBucketMs)}) - kBuckets + 1;
  uint64_t count = 0;
  for (int64_t b = std::max<int64_t>(0, oldest); b <= newest_bucket_; ++b)
    count += per_bucket_[static_cast<size_t>(b % kBuckets)];
  return count;
}
