#pragma once
// Engine channel ids: 1 ... 1,000,000 for first-generation calls, 1,000,001 ...
// 2,000,000 (unused), 5,000,000 ... 5,999,999 for second-generation calls (the
// player ids the application sees); each range wraps to its start.
#include <cstdint>
#include <functional>

class ChannelIdAllocator {
 public:
  // True for an id that still names a live call.
  using LiveCheck = std::function<bool(int id)>;

  static ChannelIdAllocator& instance();

  ChannelIdAllocator();

  // The next id of range `index` (0-2); -1 for another index. Ids `isLive`
  // reports are skipped, so a wrapped range never hands out a live id twice;
  // -1 when every id of the range is live.
  int next(int index, const LiveCheck& isLive = LiveCheck());

 private:
  struct Range {
    uint32_t first;
    uint32_t last;
    uint32_t next;
  };
  int take(Range& range);

  Range ranges_[3];
};
