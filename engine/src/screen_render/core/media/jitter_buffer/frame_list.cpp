#include "core/media/jitter_buffer/frame_list.h"

#include "common/logger.h"
#include "core/media/jitter_buffer/decoding_state.h"
#include "core/media/jitter_buffer/vcm_frame_buffer.h"

void FrameList::Insert(VCMFrameBuffer* frame) { insert(std::make_pair(frame->TimeStamp(), frame)); }

VCMFrameBuffer* FrameList::Take(uint32_t timestamp) {
  auto it = find(timestamp);
  if (it == end()) return nullptr;
  VCMFrameBuffer* frame = it->second;
  erase(it);
  return frame;
}

VCMFrameBuffer* FrameList::DropUntilKeyFrame(UnorderedFrameList* freeFrames, int* dropCount) {
  while (!empty()) {
    VCMFrameBuffer* oldest = begin()->second;
    oldest->Reset();
    freeFrames->push_back(oldest);
    erase(begin());
    ++*dropCount;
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
}
