/*
 * Feeds RTP packets to a framer and passes finished frames to the sink as kind 0. Setup stores
 * codec and transport and builds the framer, so it has to come before the first packet. A gate,
 * closed at first, opens when a frame begins with a suitable NAL type; while it is closed,
 * finished frames are dropped and each one asks the session for a key frame. Framer errors close
 * it again, and so do sequence gaps when keyFrameOnLoss_ is set.
 */
#include "core/media/common/pc_client_h264_h265_rtp_stream.h"

#include <cstring>

#include "common/logger.h"
#include "core/media/base/annexb_start_code.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/i_filter.h"
#include "core/media/common/video_unframing.h"
#include "interface/interface/cm_context.h"

namespace {

// The H.264 type is the low five bits, the H.265 type the six bits above the lowest: 0x67 gives 7
// (SPS), 0x40 gives 32 (VPS).
int nalTypeOf(uint8_t header, int codec) { return codec == 2 ? (header >> 1) & 0x3F : header & 0x1F; }

// The frame may start a decodable sequence: H.264 SPS; H.265 VPS or SPS.
bool startsSequence(int nalType, int codec) {
  return codec == 2 ? nalType == 32 || nalType == 33 : nalType == 7;
}

// A key frame after the first: H.264 SPS or IDR; H.265 VPS, SPS or an IDR picture.
bool isKeyFrame(int nalType, int codec) {
  if (codec == 2) return nalType == 32 || nalType == 33 || nalType == 19 || nalType == 20;
  return nalType == 7 || nalType == 5;
}

}  // namespace

int firstNalType(const uint8_t* frame, uint32_t length, int codec) {
  const size_t startCode = AnnexBStartCodeSize(frame, length);
  return startCode != 0 ? nalTypeOf(frame[startCode], codec) : -1;
}

PcClientH264H265RtpStream::PcClientH264H265RtpStream(BaseMediaSession* session)
    : BaseStream(session), keyFrameOnLoss_(CmContext::instance().iframeOnLoss()) {}

PcClientH264H265RtpStream::~PcClientH264H265RtpStream() { VideoUnframingDestroy(&unframing_); }

int32_t PcClientH264H265RtpStream::sessionId() const {
  return session() != nullptr ? session()->getChannelId() : -1;
}

void PcClientH264H265RtpStream::requestIFrame() {
  if (session() != nullptr) session()->requestIFrame();
}

bool PcClientH264H265RtpStream::createDecoder() {
  LOG_D(">>> Entering %s", "PcClientH264H265RtpStream::createDecoder");
  // A repeated setup replaces the framer, so the previous one is released first.
  VideoUnframingDestroy(&unframing_);
  // Only TCP-carried video is framed here; on UDP the stream stays idle.
  const int kind = tcp_ && codec_ == 2 ? kVideoUnframingH265 : kVideoUnframingH264;
  if (VideoUnframingInit(&unframing_, kind) != 1) {
    if (kind == kVideoUnframingH265) LOG_E("H.265 video cannot be framed on a TCP media connection");
    LOG_E("Error in createDecoder");
    return false;
  }
  return true;
}

int PcClientH264H265RtpStream::dispatchSetup(MediaPortsRecord* local, const MediaPortsRecord* /*remote*/) {
  if (local != nullptr) {
    codec_ = local->vcodec == 2 ? 2 : 1;
    tcp_ = local->vtran_type != 0 && local->vtran_type != 2;
  }
  return setup();
}

int PcClientH264H265RtpStream::setup() {
  if (!createDecoder()) {
    LOG_E("createDecoder failed id=%x", static_cast<unsigned>(sessionId()));
    return 1;
  }
  return 0;
}

int PcClientH264H265RtpStream::closeStream() {
  VideoUnframingDestroy(&unframing_);
  return 0;
}

// Each call counts one tick and a non-null packet sets the count back to 0, so without packets the
// first two calls return true and the third false.
bool PcClientH264H265RtpStream::isDataAlive() {
  ++noDataTicks_;
  if (noDataTicks_ >= 2) LOG_W("PcClientH264RtpStream _noDataTicks:%d id:%d", noDataTicks_, sessionId());
  return noDataTicks_ < 3;
}

int PcClientH264H265RtpStream::dispatchDecData(uint8_t* packet, uint32_t length) {
  if (packet == nullptr) {
    LOG_E("Error in dispatchDecData dataLen=%d", static_cast<int>(length));
    return 1;
  }
  uint16_t gap = 0;
  // Anything shorter has no sequence number; the framer refuses it below.
  if (length >= 4) {
    // Read without a byte swap, so the header must already be in host order. The 16-bit difference
    // survives wrap-around: 65535 to 0 gives 1, while 10 to 13 gives 3, two packets missing. A
    // late packet gives a large value and counts as loss too.
    uint16_t seq;
    std::memcpy(&seq, packet + 2, sizeof(seq));
    if (firstPacket_) {
      firstPacket_ = false;
    } else {
      gap = static_cast<uint16_t>(seq - lastSeq_);
    }
    lastSeq_ = seq;
  }

  VideoFrameRecord frame{nullptr, 0, 0};
  const int r = VideoRtp2Frame(unframing_, packet, length, &frame);
  noDataTicks_ = 0;
  if (r == 1) {
    // The framer's kind decides, since H.265 without TCP gets the H.264 framer while codec_ is 2.
    const int codec = unframing_->kind == kVideoUnframingH265 ? 2 : 1;
    const int nalType = firstNalType(frame.data, frame.length, codec);
    if (waitFirstKeyFrame_) {
      if (startsSequence(nalType, codec)) {
        needKeyFrame_ = false;
        waitFirstKeyFrame_ = false;
        LOG_D("Get First IFrame now,session:%d naultype:%d.", sessionId(), nalType);
      }
    } else if (isKeyFrame(nalType, codec)) {
      needKeyFrame_ = false;
      LOG_D("GetIFrame now,session:%d naultype:%d.", sessionId(), nalType);
    }
    if (needKeyFrame_) {
      requestIFrame();
    } else {
      if (sink_ != nullptr) sink_->input(0, frame.data, frame.length, frame.timestamp);
      if (keyFrameOnLoss_ && gap > 1) {
        LOG_W("lost some pac,but VideoRtp2Frame ok ,session:%d naultype:%d.", sessionId(), nalType);
        requestIFrame();
        // This frame has already gone out; the ones after it are held until a key frame.
        needKeyFrame_ = true;
      }
    }
  } else if (r == -1) {
    LOG_D("VideoRtp2Frame need to reqeust IFrame 0x%x, ret=%d", static_cast<unsigned>(sessionId()), r);
    // The gate closes whatever the setting says; with keyFrameOnLoss_ off, the request goes out
    // when the next finished frame is held back.
    needKeyFrame_ = true;
    if (keyFrameOnLoss_) requestIFrame();
  } else if (gap > 1 && keyFrameOnLoss_) {
    requestIFrame();
    needKeyFrame_ = true;
  }
  return 0;
}
