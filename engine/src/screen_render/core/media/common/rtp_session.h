#pragma once
#include <cstdint>
#include <memory>

#include "core/media/common/rtp_reorder_list.h"
#include "core/media/jitter_buffer/encoded_image_callback.h"
#include "core/media/jitter_buffer/vcm_frame_type_callback.h"
#include "core/media/jitter_buffer/vcm_packet_request_callback.h"
#include "core/media/jitter_buffer/vcm_receive_callback.h"
#include "core/media/rtp/rtcp_rtt_stats.h"

class RemoteEstimatorProxy;
class UdpSession;
class VideoReceiver;
class ViEReceiver;

// What a payload type of a UDP media socket does with its packets. Audio and cursor: a
// reorder list and the stream callback. Video: the receive chain of the RTP stack and the
// jitter buffer, whose requests and frames come back here.
class RtpSession : public VCMReceiveCallback,
                   public VCMFrameTypeCallback,
                   public VCMPacketRequestCallback,
                   public EncodedImageCallback,
                   public RtcpRttStats {
 public:
  using Callback = int (*)(void* userData, const uint8_t* packet, uint32_t length);

  RtpSession(void* userData, Callback callback, int32_t depth, uint32_t ssrc);
  ~RtpSession() override;
  RtpSession(const RtpSession&) = delete;
  RtpSession& operator=(const RtpSession&) = delete;

  int32_t RequestKeyFrame() override;
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override;
  EncodedImageResult OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* info) override;
  void OnRttUpdate(int64_t rttMs) override;
  int64_t LastProcessedRtt() const override { return lastProcessedRtt_; }

  RtpReorderList& list() { return list_; }
  uint32_t expectedSsrc() const { return ssrc_; }
  void* userData() const { return userData_; }
  Callback callback() const { return callback_; }

  std::shared_ptr<VideoReceiver> videoReceiver;
  std::shared_ptr<RemoteEstimatorProxy> remoteEstimator;
  std::shared_ptr<ViEReceiver> rtpReceiver;
  UdpSession* owner = nullptr;

 private:
  void* userData_;
  Callback callback_;
  RtpReorderList list_;
  int64_t lastProcessedRtt_ = 0;
  uint32_t ssrc_;
};

// Adds the handling of one payload type to a UDP media socket; for video it builds the
// receive chain (RTCP, NACK and transport feedback when the socket's RTCP flag is set).
void registerRayloadType(UdpSession* session, uint8_t payloadType, void* userData,
                         RtpSession::Callback callback, int32_t depth, uint32_t ssrc);

// The reorder list of one registered payload type.
void insertPacketToList(RtpSession* session, std::unique_ptr<RtpPacketBuffer> packet);
std::unique_ptr<RtpPacketBuffer> getPacketFromList(RtpSession* session, bool isVideo, bool deliverOlder);
