/*
 * Passes frames to the player channel, either whole or, for video with multiNal_ at 0 and a
 * payload type other than 123, split into NAL units. In the split path input() cuts the frame,
 * outputNalu() tells whether a piece begins a new picture, and appendSlice() gathers slices in one
 * buffer. A gathered picture goes out only when a later piece begins something new, so the last
 * one stays buffered until more input comes.
 */
#include "core/media/common/render_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/logger.h"
#include "core/media/base/annexb_start_code.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/bit_cursor.h"
#include "interface/interface/cm_context.h"
#include "interface/jni/jni_player_channel.h"

namespace {

constexpr int kH265PayloadType = 123;

}  // namespace

RenderFilter::RenderFilter(BaseMediaSession* session) : session_(session) {}

RenderFilter::~RenderFilter() { std::free(sliceBuffer_); }

bool RenderFilter::start() {
  const int deviceType = session_ != nullptr ? session_->getUserInfo().deviceType : 0;
  if ((deviceType == 4 || deviceType == 6) && !CmContext::instance().supportMbNalu()) SetSupportMbNaul(0);
  return true;
}

void RenderFilter::SetSupportMbNaul(uint8_t on) {
  if (on == multiNal_) return;
  multiNal_ = on;
  LOG_D("RenderFilter set support_mbnaul:%d", on);
}

int RenderFilter::setSink(int /*type*/, int /*value*/, IFilter* /*sink*/) { return 0; }

void* RenderFilter::query() {
  JNIPlayerChannel* channel = session_ != nullptr ? session_->getPlayerChannel() : nullptr;
  return channel != nullptr ? channel->getPlayerContext() : nullptr;
}

void RenderFilter::deliver(const uint8_t* data, uint32_t length, uint64_t timestamp, int kind) {
  JNIPlayerChannel* channel = session_ != nullptr ? session_->getPlayerChannel() : nullptr;
  if (channel != nullptr) channel->onMediaFrame(data, length, timestamp, kind);
}

int RenderFilter::input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) {
  if (session_ == nullptr || session_->getPlayerChannel() == nullptr) return 0;
  if (kind != 0 || multiNal_ != 0 || session_->getVideoPayloadType() == kH265PayloadType) {
    deliver(data, length, timestamp, kind);
    return 0;
  }
  // Cut at every start code after the first few bytes; each piece keeps its start code.
  uint32_t cut = 0;
  // Offset 5 lies past a leading 4-byte start code and the NAL header byte, so the frame's own
  // start code causes no cut.
  uint32_t p = 5;
  while (p < length) {
    const uint32_t codeLength = static_cast<uint32_t>(AnnexBStartCodeSize(data + p, length - p));
    if (codeLength == 0) {
      ++p;
      continue;
    }
    outputNalu(data + cut, p - cut, timestamp);
    cut = p;
    // Skipping the whole code matters for 4-byte codes: one byte further on, 00 00 01 would match
    // again and cut off a one-byte piece.
    p += codeLength;
  }
  // A last piece of 7 bytes or fewer, start code included, is dropped.
  if (length > cut && length - cut > 7) outputNalu(data + cut, length - cut, timestamp);
  return 0;
}

void RenderFilter::outputNalu(const uint8_t* piece, uint32_t size, uint64_t timestamp) {
  int type = -1;
  uint32_t header = 5;
  if (const size_t startCode = AnnexBStartCodeSize(piece, size)) {
    type = piece[startCode] & 0x1F;
    header = static_cast<uint32_t>(startCode + 1);
  }
  if (sliceBuffer_ == nullptr) {
    sliceBuffer_ = static_cast<uint8_t*>(std::malloc(kSliceBufferSize));
    if (sliceBuffer_ == nullptr) {
      // Out of memory on the reactor: the piece is refused, never thrown over "cm.iothread".
      LOG_E("RenderFilter slice buffer of %u bytes not allocated, NAL unit of %u bytes refused",
            kSliceBufferSize, size);
      return;
    }
    sliceCapacity_ = kSliceBufferSize;
    sliceFill_ = 0;
  }
  bool newPicture = false;
  if (size > 5) {
    if (type == 1 || type == 5) {
      BitCursor cursor(piece + header, size - header);
      // Exp-Golomb 0 is a single 1 bit, so a slice whose first byte after the NAL header is 0x80
      // or more opens a picture; other slices continue the buffered one.
      newPicture = cursor.readUe() == 0;  // first_mb_in_slice
    } else {
      newPicture = true;
    }
  }
  if (newPicture) {
    if (sliceFill_ > 0) {
      // The timestamp is that of the last slice appended, not of the piece that triggers the
      // delivery.
      deliver(sliceBuffer_, sliceFill_, pendingTimestamp_, 0);
      sliceFill_ = 0;
    }
    if (type == 6) return;  // SEI is never delivered
    if (type != 1 && type != 5) {
      deliver(piece, size, timestamp, 0);
      return;
    }
  }
  appendSlice(piece, size, timestamp);
}

void RenderFilter::appendSlice(const uint8_t* piece, uint32_t size, uint64_t timestamp) {
  // Summed in 64 bits so that a large size cannot wrap and pass the check.
  if (static_cast<uint64_t>(sliceFill_) + size > sliceCapacity_) {
    LOG_W("slice_buffer_idx:%d size:%d over slice_buffer_size:%d", sliceFill_, size, sliceCapacity_);
    // Grows by at least kSliceBufferGrowth: with 0x7F000 bytes held in the initial 0x80000 and
    // 0x2000 arriving, 0x81000 are needed and 0xA0000 allocated.
    const uint32_t newCapacity = std::max(sliceFill_ + size, sliceCapacity_ + kSliceBufferGrowth);
    auto* grown = static_cast<uint8_t*>(std::malloc(newCapacity));
    if (grown == nullptr) {
      // The picture cannot be completed: its slices so far go with it.
      LOG_E("RenderFilter slice buffer of %u bytes not allocated, picture of %u bytes refused", newCapacity,
            sliceFill_ + size);
      sliceFill_ = 0;
      return;
    }
    std::memcpy(grown, sliceBuffer_, sliceFill_);
    std::free(sliceBuffer_);
    sliceBuffer_ = grown;
    sliceCapacity_ = newCapacity;
    LOG_W("slice_buffer resize to %u", newCapacity);
  }
  std::memcpy(sliceBuffer_ + sliceFill_, piece, size);
  sliceFill_ += size;
  pendingTimestamp_ = timestamp;
}
