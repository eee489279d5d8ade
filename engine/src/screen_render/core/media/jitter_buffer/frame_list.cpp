/*
 * Keeps frame pointers sorted by 64-bit unwrapped timestamps, while places_ maps each 32-bit RTP
 * timestamp to its key in the sorted map. Both have to change together, or Take would look up a
 * key that is gone. The list does not own the frames: one that leaves goes to the caller or to the
 * free list passed in.
 */
#include "core/media/jitter_buffer/frame_list.h"

#include "common/logger.h"
#include "core/media/jitter_buffer/decoding_state.h"
#include "core/media/jitter_buffer/timestamp_compare.h"
#include "core/media/jitter_buffer/vcm_frame_buffer.h"

int64_t FrameList::Nearest(uint32_t timestamp) const { return NearestUnwrapped(timestamp, reference_); }

void FrameList::Insert(VCMFrameBuffer* frame) {
  const uint32_t timestamp = frame->TimeStamp();
  // The jitter buffer takes a timestamp's frame out before it inserts one of it again.
  if (places_.count(timestamp) != 0) return;
  // With the last insert at 4294967290, timestamp 10 gets key 4294967306 and sorts after it.
  reference_ = Nearest(timestamp);
  emplace(reference_, frame);
  places_.emplace(timestamp, reference_);
}

VCMFrameBuffer* FrameList::Take(uint32_t timestamp) {
  auto place = places_.find(timestamp);
  if (place == places_.end()) return nullptr;
  auto it = find(place->second);
  VCMFrameBuffer* frame = it->second;
  Base::erase(it);
  places_.erase(place);
  return frame;
}

FrameList::iterator FrameList::erase(iterator it) {
  // The low 32 bits of a key are the RTP timestamp. This comes first because the iterator is
  // invalid after the map erase.
  places_.erase(static_cast<uint32_t>(it->first));
  return Base::erase(it);
}

VCMFrameBuffer* FrameList::DropUntilKeyFrame(UnorderedFrameList* freeFrames, int* dropCount) {
  while (!empty()) {
    VCMFrameBuffer* oldest = begin()->second;
    oldest->Reset();
    freeFrames->push_back(oldest);
    erase(begin());
    ++*dropCount;
    // Tested only after a drop, so a key frame at the front on entry is dropped too.
    if (!empty() && begin()->second->FrameType() == kVideoFrameKey) {
      LOG_I("Got key frame, drop_count: %d", *dropCount);
      return begin()->second;
    }
  }
  return nullptr;
}

int FrameList::DropOldOrEmpty(VCMDecodingState* decodingState, UnorderedFrameList* freeFrames) {
  int dropped = 0;
  while (!empty()) {
    VCMFrameBuffer* oldest = begin()->second;
    bool remove;
    // SkipEmptyFrame may advance the decoding state, so the next round judges its frame against
    // the moved position. A lone empty frame is removed only when it is old.
    if (oldest->GetState() == kStateEmpty && size() > 1) {
      remove = decodingState->SkipEmptyFrame(oldest);
    } else {
      remove = decodingState->IsOldFrame(oldest);
    }
    if (!remove) break;
    LOG_W("Dropping old or empty frame, timestamp: %u, last decoded timestamp: %u", oldest->TimeStamp(),
          decodingState->time_stamp());
    // Reset when it is next taken.
    freeFrames->push_back(oldest);
    erase(begin());
    ++dropped;
  }
  return dropped;
}

void FrameList::ReleaseAll(UnorderedFrameList* freeFrames) {
  for (auto& entry : *this) {
    entry.second->Reset();
    freeFrames->push_back(entry.second);
  }
  clear();
  places_.clear();
}
