#pragma once
#include <cstdint>
#include <vector>

#include "core/media/common/base_stream.h"
#include "shared_base/burst_log.h"

class CursorEventListener;

// The sender's cursor: position, shape and hide messages on the cursor port, with images
// that span several packets put back together. Reports to the session's cursor listener.
class MicrosoftCursorStream : public BaseStream {
 public:
  // Largest image that is put together from several packets: 512 x 512 RGBA.
  static constexpr uint32_t kMaxImageSize = 512u * 512u * 4u;
  static constexpr uint32_t kRtpHeaderSize = 12;
  static constexpr uint32_t kShapeHeaderSize = 18;
  static constexpr uint32_t kContinuationHeaderSize = 13;
  static constexpr uint32_t kPositionSize = 7;

  MicrosoftCursorStream(BaseMediaSession* session, CursorEventListener* listener)
      : BaseStream(session), listener_(listener) {}

  int handleRtpPacket(uint8_t* packet, uint32_t length) override;
  int dispatchSetup() override { return 0; }
  int openStream(int /*type*/) override { return 0; }
  int closeStream() override { return 0; }

 private:
  void onShape(const uint8_t* msg, uint32_t size);
  void onContinuation(const uint8_t* msg, uint32_t size);
  void releaseImage();

  // The image being put together, with one flag per byte that has arrived.
  std::vector<uint8_t> image_;
  std::vector<bool> arrived_;
  uint32_t arrivedCount_ = 0;
  bool assembling_ = false;
  int32_t shapeType_ = 0;
  int32_t pendingImageId_ = -1;
  int32_t lastShownImageId_ = -1;
  CursorEventListener* listener_;
  ovix_base::BurstLog continuationLog_;
};
