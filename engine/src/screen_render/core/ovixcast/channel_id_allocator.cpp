/*
 * Hands out channel ids from three separate rotating ranges, passing over those the caller's check
 * reports as live.
 */
#include "core/ovixcast/channel_id_allocator.h"

#include "common/logger.h"

ChannelIdAllocator& ChannelIdAllocator::instance() {
  // Never destroyed: calls may still be released during process exit.
  static ChannelIdAllocator* allocator = new ChannelIdAllocator();
  return *allocator;
}

ChannelIdAllocator::ChannelIdAllocator()
    : ranges_{{1, 1000000, 1}, {1000001, 2000000, 1000001}, {5000000, 5999999, 5000000}} {}

int ChannelIdAllocator::take(Range& range) {
  // Wraps on the following call: after 1000000 is handed out next is 1000001, so the first range
  // restarts at 1.
  if (range.next > range.last) range.next = range.first;
  return static_cast<int>(range.next++);
}

int ChannelIdAllocator::next(int index, const LiveCheck& isLive) {
  if (index < 0 || index > 2) return -1;
  Range& range = ranges_[index];
  const uint32_t size = range.last - range.first + 1;
  // As many tries as ids visits each one once from any starting point, so a full range ends in -1
  // instead of looping forever.
  for (uint32_t tried = 0; tried < size; ++tried) {
    int id = take(range);
    if (!isLive || !isLive(id)) return id;
  }
  LOG_E("channel id range %d exhausted: every id is live", index);
  return -1;
}
