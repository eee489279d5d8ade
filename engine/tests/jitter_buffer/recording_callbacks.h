/*
 * Implements three callback interfaces in one object and appends what each call brings to vectors.
 * A single mutex guards all of that state, so the receiver's threads can write while a test reads,
 * and the getters return copies rather than references. A test that needs times calls StampWith
 * before the first request, then lets WaitFor poll a condition built on the getters.
 */
#pragma once
// Records what the video receiver asks of its owner; waits for it from the test thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/encoded_image_callback.h"
#include "core/media/jitter_buffer/vcm_frame_type_callback.h"
#include "core/media/jitter_buffer/vcm_packet_request_callback.h"

namespace jb_test {

// Owns a copy of the image bytes, so it can be examined after the callback has returned and the
// source buffer is gone or reused.
struct HandedFrame {
  uint32_t timestamp;
  int32_t frameType;
  std::vector<uint8_t> bytes;
  bool complete;
};

class RecordingCallbacks : public VCMFrameTypeCallback,
                           public VCMPacketRequestCallback,
                           public EncodedImageCallback {
 public:
  int32_t RequestKeyFrame() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++keyFrameRequests_;
    // The count rises with or without a clock, so the list of times covers only requests made
    // after StampWith.
    if (clock_ != nullptr) keyFrameRequestTimes_.push_back(clock_->TimeInMilliseconds());
    return keyFrameResult_;
  }
  int32_t ResendPackets(const uint16_t* seqs, uint16_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    nacks_.emplace_back(seqs, seqs + length);
    if (clock_ != nullptr) nackTimes_.push_back(clock_->TimeInMilliseconds());
    return 0;
  }
  EncodedImageResult OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({image.timestamp, image.frameType,
                       std::vector<uint8_t>(image.buffer, image.buffer + image.length), image.complete});
    return EncodedImageResult();
  }

  // Records the clock's time of every request from now on.
  void StampWith(Clock* clock) {
    // The clock is borrowed, not owned, and must outlive every later callback.
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock;
  }
  std::vector<int64_t> keyFrameRequestTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyFrameRequestTimes_;
  }
  // Each NACK list with the time it was sent.
  std::vector<std::pair<int64_t, std::vector<uint16_t>>> timedNacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int64_t, std::vector<uint16_t>>> out;
    // Pairs by index, which matches only when the clock was set before the first NACK; otherwise
    // time 0 would belong to a later list.
    for (size_t i = 0; i < nackTimes_.size(); ++i) out.emplace_back(nackTimes_[i], nacks_[i]);
    return out;
  }
  void SetKeyFrameResult(int32_t r) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyFrameResult_ = r;
  }
  int keyFrameRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyFrameRequests_;
  }
  std::vector<std::vector<uint16_t>> nacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nacks_;
  }
  std::vector<HandedFrame> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // True when the condition held within the time-out (real time).
  static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    // Uses the steady clock because an injected clock moves only when a test advances it. The
    // condition runs without mutex_ held, so it may call the getters, which lock it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, so a condition that came true during the final sleep still counts, and a
    // time-out of 0 tests it once.
    return condition();
  }

 private:
  std::mutex mutex_;
  int32_t keyFrameResult_ = 0;
  int keyFrameRequests_ = 0;
  std::vector<std::vector<uint16_t>> nacks_;
  std::vector<HandedFrame> frames_;
  Clock* clock_ = nullptr;
  std::vector<int64_t> keyFrameRequestTimes_;
  std::vector<int64_t> nackTimes_;
};

}  // namespace jb_test
