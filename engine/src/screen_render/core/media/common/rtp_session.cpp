/*
 * Connects a payload type of a UDP socket with what handles its packets. registerRayloadType()
 * stores a session in the socket's table; types 96 and 123 also get a video receive chain, whose
 * key-frame requests, NACKs and frames return through the session's callbacks to the owning
 * socket. With the RTCP flag set, those requests go out through the socket's RTCP module. For
 * other types the session holds no chain, just the reorder list and the stored callback.
 */
#include "core/media/common/rtp_session.h"

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/common/udp_session.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/video_receiver.h"
#include "core/media/prenda/mp_pcclient_media_session.h"
#include "core/media/remote_bitrate_estimator/remote_estimator_proxy.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/vie_receiver.h"

namespace {
constexpr int kTransportSequenceNumberExtensionId = 5;
constexpr int kMaxReordering = 900;
constexpr size_t kMaxNackListSize = 500;
constexpr int kMaxPacketAgeToNack = 900;
constexpr int kMaxIncompleteTimeMs = 2000;
}  // namespace

RtpSession::RtpSession(void* userData, Callback callback, int32_t depth, uint32_t ssrc)
    : userData_(userData), callback_(callback), list_(depth), ssrc_(ssrc) {}

RtpSession::~RtpSession() {
  // The receiver borrows the estimator and the video receiver, so it goes first.
  rtpReceiver.reset();
  remoteEstimator.reset();
  videoReceiver.reset();
}

// Without an owner or an RTCP module the request is dropped and the result is still 0.
int32_t RtpSession::RequestKeyFrame() {
  if (owner && owner->rtpRtcp()) return owner->rtpRtcp()->RequestKeyFrame();
  return 0;
}

// Despite the name, this asks the remote sender to resend: the listed numbers go out as a NACK.
int32_t RtpSession::ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) {
  if (owner && owner->rtpRtcp()) return owner->rtpRtcp()->SendNACK(sequenceNumbers, length);
  return 0;
}

EncodedImageResult RtpSession::OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo*) {
  if (owner && owner->owner())
    owner->owner()->onVideoFrame(image.buffer, static_cast<uint32_t>(image.length), image.timestamp, 0);
  return EncodedImageResult{};
}

void RtpSession::OnRttUpdate(int64_t rttMs) {
  // From the RTCP module's worker, which ends before the receiver goes.
  if (videoReceiver) videoReceiver->SetNackRoundTripMs(rttMs);
}

void insertPacketToList(RtpSession* session, std::unique_ptr<RtpPacketBuffer> packet) {
  session->list().insert(std::move(packet));
}

std::unique_ptr<RtpPacketBuffer> getPacketFromList(RtpSession* session, bool isVideo, bool deliverOlder) {
  return session->list().pop(isVideo, deliverOlder);
}

void registerRayloadType(UdpSession* session, uint8_t payloadType, void* userData,
                         RtpSession::Callback callback, int32_t depth, uint32_t ssrc) {
  LOG_I("registerRayloadType payloadType:%u ssrc:0x%x", payloadType, ssrc);
  auto* rtp = new RtpSession(userData, callback, depth, ssrc);
  // A reference into the table: registering a type again destroys its earlier session, so pointers
  // to that one must not be kept.
  RtpSession*& slot = session->payloadTypes()[payloadType];
  delete slot;
  slot = rtp;
  if (payloadType != 96 && payloadType != 123) return;

  Clock* clock = session->clock();
  // Set before the callbacks are registered below, since they reach the socket through it; for
  // non-video types it stays null.
  rtp->owner = session;
  // Made once per socket and shared by its video payload types.
  if (!session->timing()) session->setTiming(std::make_unique<VCMTiming>(clock, nullptr));
  rtp->videoReceiver =
      std::make_shared<VideoReceiver>(clock, nullptr, rtp, session->timing(), nullptr, nullptr);
  if (!rtp->videoReceiver->ProcessThreadRunning())
    LOG_E("video receiver of payload type %u runs without its process thread: no NACK or key-frame requests",
          payloadType);
  rtp->rtpReceiver = std::make_shared<ViEReceiver>(rtp->videoReceiver.get(), session);
  const bool rtcpOn = session->rtcpFlag() != 0;
  if (rtcpOn) {
    auto module =
        std::make_shared<rtcp::RtpRtcp>(clock, rtp, rtp->rtpReceiver->GetReceiveStatistics(), session);
    module->SetRTCPStatus(kRtcpReducedSize);
    module->SetKeyFrameRequestMethod(1);
    module->SetRtcpXrRrtrStatus(true);
    session->rtpRtcp() = module;
  }
  rtp->rtpReceiver->SetReceiveTransportSequenceNumberStatus(true, kTransportSequenceNumberExtensionId);
  if (rtcpOn) {
    // Relies on the module stored in the socket just above, which is passed on as a raw pointer.
    rtp->remoteEstimator = std::make_shared<RemoteEstimatorProxy>(clock, session->rtpRtcp().get());
    rtp->rtpReceiver->SetRemoteBitrateEstimator(rtp->remoteEstimator.get());
    rtp->rtpReceiver->SetRtpRtcpModule(session->rtpRtcp().get());
  }
  rtp->rtpReceiver->SetNackStatus(rtcpOn, kMaxReordering);
  // Without RTCP there is no module to send a NACK through, so it is turned off in the receiver
  // and here.
  rtp->videoReceiver->SetNackMode(rtcpOn ? kNack : kNoNack, -1, -1);
  rtp->videoReceiver->SetNackSettings(kMaxNackListSize, kMaxPacketAgeToNack, kMaxIncompleteTimeMs);
  rtp->videoReceiver->RegisterPacketRequestCallback(rtp);
  rtp->videoReceiver->RegisterFrameTypeCallback(rtp);
  rtp->videoReceiver->RegisterReceiveCallback(rtp);
  // Comes last, when the RTCP module, the estimator and the callbacks are connected.
  rtp->rtpReceiver->StartReceive();
}
