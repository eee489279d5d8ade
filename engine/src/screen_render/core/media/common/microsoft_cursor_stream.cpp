/*
 * Parses cursor messages that follow a 12-byte RTP header and reports position, shape and hiding
 * to the listener. A shape that fits in one message is reported at once; a larger one is started
 * by onShape and filled in by onContinuation, with arrived_ and arrivedCount_ tracking which bytes
 * are there. The image is reported when the part that ends it arrives and no byte is lacking. An
 * id equal to the last one shown does not report the shape again.
 */
#include "core/media/common/microsoft_cursor_stream.h"

#include <cstring>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/byte_io.h"
#include "core/media/common/cursor_event_listener.h"

namespace {

uint16_t be16(const uint8_t* p) { return ReadBigEndian16(p); }
uint32_t be32(const uint8_t* p) { return ReadBigEndian32(p); }

}  // namespace

void MicrosoftCursorStream::releaseImage() {
  // Clearing alone would keep the capacity, which can reach 1 MiB for the image; shrink_to_fit
  // asks for it to be given back.
  image_.clear();
  image_.shrink_to_fit();
  arrived_.clear();
  arrived_.shrink_to_fit();
  arrivedCount_ = 0;
  assembling_ = false;
}

int MicrosoftCursorStream::handleRtpPacket(uint8_t* packet, uint32_t length) {
  // One byte beyond the header is required because the type is read before any other length check.
  if (packet == nullptr || length < kRtpHeaderSize + 1) return 0;
  const uint8_t* msg = packet + kRtpHeaderSize;
  const uint32_t present = length - kRtpHeaderSize;
  const uint8_t type = msg[0];
  if (type == 1) {
    if (present < kPositionSize) return 0;
    if (listener_ != nullptr) listener_->updateCursorPosition(be16(msg + 3), be16(msg + 5));
    return 0;
  }
  if (type != 2 && type != 3) return 0;
  if (present < 3) return 0;
  const uint32_t size = be16(msg + 1);
  // The declared size counts from the type byte; a message cut short is dropped, and bytes after
  // the declared size are ignored.
  if (size > present) return 0;
  if (type == 2) {
    onShape(msg, size);
  } else {
    onContinuation(msg, size);
  }
  return 0;
}

void MicrosoftCursorStream::onShape(const uint8_t* msg, uint32_t size) {
  if (size < kShapeHeaderSize) return;
  const uint32_t total = be32(msg + 3);
  const uint16_t id = be16(msg + 7);
  const uint16_t x = be16(msg + 9);
  const uint16_t y = be16(msg + 11);
  const uint8_t shapeType = msg[13];
  const uint32_t bytes = size - kShapeHeaderSize;
  if (bytes > total) return;
  shapeType_ = shapeType;
  if (shapeType == 1) {
    if (listener_ != nullptr) listener_->hideCursor();
    return;
  }
  // A message of size 118 carries 100 image bytes after its 18-byte header: with a total of 100 it
  // is complete, with 4096 it only starts an image.
  if (bytes == total) {
    releaseImage();
    if (lastShownImageId_ != id) {
      if (listener_ != nullptr) listener_->updateCursorShape(msg + kShapeHeaderSize, total);
      pendingImageId_ = id;
      lastShownImageId_ = id;
      LOG_T("_cursorImageId:%d updateCursorShape type:%d", id, shapeType);
    } else {
      LOG_T("same _lastCursorImageId:%d CursorImageId:%d", lastShownImageId_, id);
    }
    if (listener_ != nullptr) listener_->updateCursorPosition(x, y);
    shapeType_ = 0;
    return;
  }
  // The image continues in later messages; its size comes from the sender, so it is bounded.
  releaseImage();
  if (total > kMaxImageSize) {
    LOG_W("cursor image %d of %u bytes is larger than %u bytes, dropped", id, total, kMaxImageSize);
    // Its continuations still carry this id; with nothing being assembled they are dropped quietly.
    pendingImageId_ = id;
    return;
  }
  image_.assign(total, 0);
  arrived_.assign(total, false);
  std::memcpy(image_.data(), msg + kShapeHeaderSize, bytes);
  for (uint32_t i = 0; i < bytes; ++i) arrived_[i] = true;
  arrivedCount_ = bytes;
  assembling_ = true;
  pendingImageId_ = id;
}

void MicrosoftCursorStream::onContinuation(const uint8_t* msg, uint32_t size) {
  if (size < kContinuationHeaderSize) return;
  const uint32_t total = be32(msg + 3);
  const uint16_t id = be16(msg + 7);
  const auto offset = static_cast<int32_t>(be32(msg + 9));
  LOG_BURST(continuationLog_, LOG_INFO,
            "\nshape continuation\nTotalImageDataSize %u\nCursorImageId %d\nPacketPayloadOffset %d", total,
            id, offset);
  // The initial -1 matches no 16-bit id, so a continuation before the first shape is refused here.
  if (pendingImageId_ != id) {
    LOG_E("invalid cursor data,CursorImageId:%d _cursorImageId:%d", id, pendingImageId_);
    return;
  }
  // Only a continuation of an image being put together, inside that image, counts.
  if (!assembling_) return;
  const uint32_t bytes = size - kContinuationHeaderSize;
  // The sum is taken in 64 bits so that a large offset cannot wrap around and pass the bound.
  if (offset < 0 || static_cast<uint64_t>(offset) + bytes > image_.size()) return;
  std::memcpy(image_.data() + offset, msg + kContinuationHeaderSize, bytes);
  for (uint32_t i = static_cast<uint32_t>(offset); i < static_cast<uint32_t>(offset) + bytes; ++i) {
    // A repeated or overlapping part is copied again, but each byte is counted once, so duplicates
    // cannot hide a gap.
    if (!arrived_[i]) {
      arrived_[i] = true;
      ++arrivedCount_;
    }
  }
  // For 1000 bytes sent as 600 and 400, the second part has offset 600 and ends at 1000, which
  // closes the image. If the closing part overtakes a middle one, the image is dropped as
  // incomplete.
  if (static_cast<uint64_t>(offset) + bytes != total) return;  // more continuations follow
  if (arrivedCount_ != image_.size()) {
    // A part in between was lost: the image would hold bytes that never arrived.
    LOG_W("cursor image %d incomplete (%u of %u bytes), dropped", id, arrivedCount_,
          static_cast<uint32_t>(image_.size()));
  } else if (lastShownImageId_ != id) {
    if (listener_ != nullptr)
      listener_->updateCursorShape(image_.data(), static_cast<uint32_t>(image_.size()));
    pendingImageId_ = id;
    lastShownImageId_ = id;
    LOG_D("_cursorImageId:%d updateCursorShape type:%d", id, shapeType_);
  } else {
    LOG_D("same _lastCursorImageId:%d CursorImageId:%d", lastShownImageId_, id);
  }
  // Must follow the listener call, which gets a pointer into image_. pendingImageId_ stays, so
  // late parts of this image stop at the assembling_ check without an error line.
  releaseImage();
  shapeType_ = 0;
}
