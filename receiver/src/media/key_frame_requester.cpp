#include "media/key_frame_requester.h"

#include "platform/tick_count.h"

namespace ovix_receivers::media {

KeyFrameRequester::KeyFrameRequester(Request request, Clock now_ms)
    : request_(std::move(request)), now_ms_(std::move(now_ms)) {}

int64_t KeyFrameRequester::now_ms() const {
  if (now_ms_) return now_ms_();
  return static_cast<int64_t>(platform::tickCountMs());
}

void KeyFrameRequester::ask() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = now_ms();
    if (asked_ && now - last_request_ms_ < kIntervalMs) return;
    asked_ = true;
    last_request_ms_ = now;
  }
  // Outside the lock, so that the engine is never called under it.
  if (request_) request_();
}

}  // namespace ovix_receivers::media
