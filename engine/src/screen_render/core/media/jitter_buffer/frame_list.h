#pragma once
#include <cstdint>
#include <list>
#include <map>

#include "core/media/jitter_buffer/timestamp_compare.h"

class VCMDecodingState;
class VCMFrameBuffer;

// Oldest first across the 32-bit wrap: a timestamp sorts before every newer one.
struct TimestampLessThan {
  bool operator()(uint32_t a, uint32_t b) const { return IsNewerTimestamp(b, a); }
};

using UnorderedFrameList = std::list<VCMFrameBuffer*>;

// Frames of the jitter buffer keyed by RTP timestamp.
class FrameList : public std::map<uint32_t, VCMFrameBuffer*, TimestampLessThan> {
 public:
  void Insert(VCMFrameBuffer* frame);
  VCMFrameBuffer* Take(uint32_t timestamp);
  VCMFrameBuffer* Oldest() const { return begin()->second; }
  VCMFrameBuffer* Newest() const { return rbegin()->second; }
  // Drops at least the oldest frame and up to the next key frame, which it returns
  // (null when none); dropped frames are reset into the free list.
  VCMFrameBuffer* DropUntilKeyFrame(UnorderedFrameList* freeFrames, int* dropCount);
  // Drops old frames and skippable empty frames from the old end; their count.
  int DropOldOrEmpty(VCMDecodingState* decodingState, UnorderedFrameList* freeFrames);
  void ReleaseAll(UnorderedFrameList* freeFrames);
};
