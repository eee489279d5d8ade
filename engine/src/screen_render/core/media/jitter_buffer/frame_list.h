#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>

class VCMDecodingState;
class VCMFrameBuffer;

using UnorderedFrameList = std::list<VCMFrameBuffer*>;

// Frames of the jitter buffer keyed by RTP timestamp, oldest first across the 32-bit wrap.
// The order is that of unwrapped timestamps: a new frame is placed nearest the frame
// inserted before it, so the order stays a strict one even when the timestamps held span
// more than half the cycle.
class FrameList : private std::map<int64_t, VCMFrameBuffer*> {
  using Base = std::map<int64_t, VCMFrameBuffer*>;

 public:
  using Base::begin;
  using Base::const_iterator;
  using Base::empty;
  using Base::end;
  using Base::iterator;
  using Base::rbegin;
  using Base::rend;
  using Base::size;

  void Insert(VCMFrameBuffer* frame);
  VCMFrameBuffer* Take(uint32_t timestamp);
  iterator erase(iterator it);
  VCMFrameBuffer* Oldest() const { return begin()->second; }
  VCMFrameBuffer* Newest() const { return rbegin()->second; }
  // Drops at least the oldest frame and up to the next key frame, which it returns
  // (null when none); dropped frames are reset into the free list.
  VCMFrameBuffer* DropUntilKeyFrame(UnorderedFrameList* freeFrames, int* dropCount);
  // Drops old frames and skippable empty frames from the old end; their count.
  int DropOldOrEmpty(VCMDecodingState* decodingState, UnorderedFrameList* freeFrames);
  void ReleaseAll(UnorderedFrameList* freeFrames);

 private:
  int64_t Nearest(uint32_t timestamp) const;

  std::unordered_map<uint32_t, int64_t> places_;
  int64_t reference_ = 0;
};
