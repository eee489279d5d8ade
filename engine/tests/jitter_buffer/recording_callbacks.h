#pragma once
// Records what the video receiver asks of its owner; waits for it from the test thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/media/jitter_buffer/encoded_image_callback.h"
#include "core/media/jitter_buffer/vcm_frame_type_callback.h"
#include "core/media/jitter_buffer/vcm_packet_request_callback.h"

namespace jb_test {

struct HandedFrame {
  uint32_t timestamp;
  int32_t frameType;
  std::vector<uint8_t> bytes;
  bool complete;
};

class RecordingCallbacks : public VCMFrameTypeCallback, public VCMPacketRequestCallback, public EncodedImageCallback {
 public:
  int32_t RequestKeyFrame() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++keyFrameRequests_;
    return keyFrameResult_;
  }
  int32_t ResendPackets(const uint16_t* seqs, uint16_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    nacks_.emplace_back(seqs, seqs + length);
    return 0;
  }
  EncodedImageResult OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({image.timestamp, image.frameType, std::vector<uint8_t>(image.buffer, image.buffer + image.length),
                       image.complete});
    return EncodedImageResult();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
  }

 private:
  std::mutex mutex_;
  int32_t keyFrameResult_ = 0;
  int keyFrameRequests_ = 0;
  std::vector<std::vector<uint16_t>> nacks_;
  std::vector<HandedFrame> frames_;
};

}  // namespace jb_test
