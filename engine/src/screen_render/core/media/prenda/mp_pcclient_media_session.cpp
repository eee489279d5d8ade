/*
 * Runs the media side of one cast call. dispatchSetup answers the sender's offer, obtains the
 * player channel, prepares a UDP or TCP receiver for each nonzero port and starts the statistics
 * timer. Audio and video packets go from their socket to a stream, then through the jitter buffer
 * to the render filter; cursor packets have their own socket and stream. Player notifications go
 * through channel_, which may be null before set-up and after a detach. Teardown closes the
 * sockets first, and the destructor repeats the clean-up for sessions that never reached it.
 */
#include "core/media/prenda/mp_pcclient_media_session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "common/logger.h"
#include "core/media/common/microsoft_cursor_stream.h"
#include "core/media/common/mppc_client_session_jitter_buf.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/media/common/ovixcast_media_tcp_session.h"
#include "core/media/common/pc_client_audio_rtp_stream.h"
#include "core/media/common/pc_client_h264_h265_rtp_stream.h"
#include "core/media/common/render_filter.h"
#include "core/media/common/rtp_session.h"
#include "core/media/common/udp_session.h"
#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/video_media_info.h"
#include "interface/interface/cm_context.h"
#include "interface/jni/ovix_cast_player_channel_factory.h"

namespace {

constexpr int kTransportUdp = 0;
constexpr int kTransportDtls = 2;
constexpr int kReorderDepth = 10;
// The video jitter buffer orders packets and frames itself and takes late packets: holding a
// gap here only delays its NACK.
constexpr int kVideoReorderDepth = 1;
constexpr int kCursorReorderDepth = 1;

// These two device types get the short idle limit in dispatchSetup, and only for them can
// checkMediaAlive report a dead call.
bool isWatchedDevice(int deviceType) { return deviceType == 5 || deviceType == 6; }

OvixCastMediaInfo toMediaInfo(const VideoMediaInfo& v) {
  return OvixCastMediaInfo{v.codec, v.width, v.height, v.framerate, v.bitrate};
}

// The answer record: frame rate and maximum frame rate are both the chosen frame rate.
void fillVideoMediaInfo(VideoMediaInfo* out, const OvixCastMediaInfo& chosen, int codec) {
  out->clear();
  out->codec = codec;
  out->width = chosen.width;
  out->height = chosen.height;
  out->bitrate = chosen.bitRate;
  out->framerate = chosen.frameRate;
  out->max_framerate = chosen.frameRate;
}

// The wildcard address is zero, so it reads the same in host and network byte order.
ACE_INET_Addr anyAddress(uint16_t port) { return ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_ANY)); }

}  // namespace

// A null stream drops the packet and returns 0 instead of an error.
int handleRtpPacket(void* stream, const uint8_t* packet, uint32_t length) {
  if (!stream) {
    LOG_D("handleRtpPacket input error");
    return 0;
  }
  return static_cast<BaseStream*>(stream)->handleRtpPacket(const_cast<uint8_t*>(packet), length);
}

// A null channel is allowed: createPlayerChannel then makes one during set-up.
MPPCClientMediaSession::MPPCClientMediaSession(int32_t channelId, BaseMediaSessionListener* listener,
                                               JNIPlayerChannel* channel)
    : BaseMediaSession(channelId, listener), channel_(channel) {
  audio_ = std::make_unique<PcClientAudioRtpStream>(this);
  // The setting is scaled by 1000, so 200 ms is passed as 200000. Widening to 64 bits before the
  // multiplication keeps a large setting from overflowing.
  jitter_ = std::make_unique<MPPCClientSessionJitterBuf>(
      this, static_cast<int64_t>(CmContext::instance().jitterBufferMs()) * 1000);
  render_ = std::make_unique<RenderFilter>(this);
  // Sinks are passed as raw pointers while the session keeps ownership. This is why the destructor
  // destroys the streams before the jitter buffer, and the render filter last.
  audio_->setSink(jitter_.get());
  jitter_->setSink(0, 0, render_.get());
  video_ = std::make_unique<PcClientH264H265RtpStream>(this);
  video_->setSink(jitter_.get());
  cursor_ = std::make_unique<MicrosoftCursorStream>(this, this);
  LOG_I("cm id:%d (lll:%d) ", channelId, spare_);
}

MPPCClientMediaSession::~MPPCClientMediaSession() {
  // A session that failed its set-up was never torn down: no socket may outlive it.
  closeSockets();
  video_.reset();
  audio_.reset();
  jitter_.reset();
  cursor_.reset();
  render_.reset();
  // Does nothing if the channel was detached, so a channel handed to another session survives this
  // one.
  releasePlayerChannel();
  OvixCastPortManager& ports = OvixCastPortManager::instance();
  // Ports are given back only here, once the sockets using them are closed; teardown leaves them
  // reserved. Zero means no port was assigned.
  for (uint16_t port : {aport_, vport_, mport_})
    if (port != 0) ports.ReleasePort(port);
  // The timer was given a raw pointer to the handler, so it must be cancelled before the handler
  // is destroyed. An id of -1 means no timer is pending.
  if (statsTimerId_ != -1) CmContext::instance().cancelTimer(statsTimerId_);
  statsTimerId_ = -1;
  statsHandler_.reset();
}

uint32_t MPPCClientMediaSession::senderAddress() const {
  in_addr address{};
  return inet_pton(AF_INET, getUserInfo().senderIp, &address) == 1 ? ntohl(address.s_addr) : 0;
}

// Fills `local` with the answer to the offer in `remote` and returns 0, or a negative code at the
// first step that fails. Nothing is rolled back here: sockets already created stay in the members,
// where teardown or the destructor closes them.
int MPPCClientMediaSession::dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote,
                                          const char* localVideoAddr, const char*) {
  // Stored before anything can fail, so the destructor can release the ports after an aborted
  // set-up too.
  aport_ = static_cast<uint16_t>(local->aport);
  vport_ = static_cast<uint16_t>(local->vport);
  mport_ = static_cast<uint16_t>(local->mport);
  LOG_I("dispatchSetup localVideoAddr:%s vport:%d aport:%d cport:%d ",
        localVideoAddr ? localVideoAddr : "(null)", vport_, aport_, mport_);

  // These values stand when the sender lists no video formats; v_media is then left untouched.
  videoPayloadType_ = 96;
  local->vcodec = 1;
  if (remote->v_media != nullptr && remote->v_media_count > 0) {
    OvixCastMediaInfoList offered{};
    // Only the first four formats take part: an offer of six is cut to four.
    offered.count = std::min<int32_t>(remote->v_media_count, 4);
    for (int i = 0; i < offered.count; ++i) offered.entries[i] = toMediaInfo(remote->v_media[i]);
    OvixCastMediaInfoList chosen{};
    CmContext::instance().negotiateVideoFormat(offered, chosen, getUserInfo().deviceType);
    const OvixCastMediaInfo& choice = chosen.entries[0];
    // Bit 1 is looked at first: a codec value of 3 means H.265.
    int codec = (choice.codec & 2) ? 2 : 1;
    // Must be settled before the UDP socket is set up, because the payload type is registered
    // there.
    if (codec == 2) videoPayloadType_ = 123;
    // The array passes to `local` through v_media; the session keeps no pointer to it.
    auto* answer = new VideoMediaInfo[1];
    fillVideoMediaInfo(answer, choice, codec);
    local->v_media = answer;
    local->v_media_count = 1;
    local->vcodec = codec;
  }
  local->acodec = 1;
  audioPayloadType_ = 37;
  // An exact comparison, unlike the bit test for video: an audio codec value of 3 falls back to
  // codec 1 with payload type 37.
  if (remote->acodec == 2) {
    local->acodec = 2;
    audioPayloadType_ = 0;
  }

  // The application may refuse the cast: that must cost no socket.
  if (!createPlayerChannel(local)) {
    LOG_E("Fail to createPlayerChannel");
    return -1;
  }
  // The buffer runs before any socket exists that could bring it data.
  if (!jitter_->start()) return -7;

  LOG_I("createUdpSession AUDIO %d VIDEO: %d", local->atran_type, local->vtran_type);
  RtpReactorHandle* reactor = CmContext::instance().getReactor();
  const uint32_t sender = senderAddress();
  const int deviceType = getUserInfo().deviceType;
  const int idleLimit = isWatchedDevice(deviceType) ? 3 : 12;
  // The callback captures this session, so the TCP sessions must go before the streams it uses;
  // closeSockets sees to that in both teardown and the destructor.
  auto tcpCallback = [this](int kind, unsigned char* packet, unsigned int length) {
    onTcpMediaData(kind, packet, length);
  };

  if (vport_ != 0) {
    // Types 0 and 2 both use a UDP socket, the latter with DTLS; every other value, such as 1,
    // selects TCP.
    if (local->vtran_type != kTransportUdp && local->vtran_type != kTransportDtls) {
      // Only configured here. It is opened near the end of set-up, when the streams are ready for
      // data.
      tcpVideo_ = std::make_unique<cm::OvixCastMediaTcpSession>(vport_, 0);
      tcpVideo_->setWhiteListIp(getUserInfo().senderIp);
      tcpVideo_->setDataCallback(tcpCallback);
    } else {
      ACE_INET_Addr videoAddr = anyAddress(vport_);
      // A given local address replaces the wildcard, joined with the video port as "address:port".
      if (localVideoAddr != nullptr && localVideoAddr[0] != '\0') {
        char group[64];
        std::snprintf(group, sizeof(group), "%s:%d", localVideoAddr, vport_);
        LOG_I("for group %s", group);
        videoAddr.set(group);
      }
      udpVideo_ = createUdpSession(reactor, videoAddr, true, true, local->vtran_type == kTransportDtls,
                                   local->v_tran_ft);
      if (!udpVideo_) {
        LOG_E("Fail to createUdpSession addr(0:%d)", vport_);
        return -1;
      }
      udpVideo_->setAllowedPeer(sender);
      udpVideo_->setOwner(this);
      udpVideo_->setIdleLimit(idleLimit);
      registerRayloadType(udpVideo_, static_cast<uint8_t>(videoPayloadType_), video_.get(), &handleRtpPacket,
                          kVideoReorderDepth, static_cast<uint32_t>(remote->v_stream_param));
      udpVideo_->setMainPayloadType(static_cast<uint8_t>(videoPayloadType_));
    }
  }
  if (aport_ != 0) {
    if (local->atran_type != kTransportUdp && local->atran_type != kTransportDtls) {
      tcpAudio_ = std::make_unique<cm::OvixCastMediaTcpSession>(aport_, 1);
      tcpAudio_->setWhiteListIp(getUserInfo().senderIp);
      tcpAudio_->setDataCallback(tcpCallback);
    } else {
      udpAudio_ =
          createUdpSession(reactor, anyAddress(aport_), true, false, local->atran_type == kTransportDtls, 0);
      if (!udpAudio_) return -1;
      udpAudio_->setAllowedPeer(sender);
      udpAudio_->setOwner(this);
      udpAudio_->setIdleLimit(idleLimit);
      registerRayloadType(udpAudio_, static_cast<uint8_t>(audioPayloadType_), audio_.get(), &handleRtpPacket,
                          kReorderDepth, static_cast<uint32_t>(remote->a_stream_param));
    }
  }
  if (mport_ != 0) {
    // The DTLS argument is fixed at false: the cursor stays on plain UDP whatever transport audio
    // and video use.
    udpCursor_ = createUdpSession(reactor, anyAddress(mport_), true, false, false, 0);
    if (!udpCursor_) {
      LOG_E("Fail to UdpSessionCursor  addr(0:%d)", mport_);
      return -1;
    }
    udpCursor_->setAllowedPeer(sender);
    udpCursor_->setIdleLimit(12);
    // Payload type 0 may also be in use for audio, but the cursor has its own socket, so the two
    // registrations do not meet.
    registerRayloadType(udpCursor_, 0, cursor_.get(), &handleRtpPacket, kCursorReorderDepth, 0);
  }

  // Mode 0 turns buffering off, 1 and 2 turn it on, and other modes keep the current state, which
  // is on for a new session. The mode itself is passed on in each case.
  if (remote->player_mode == 0) {
    enableJitterBuffer(false);
  } else if (remote->player_mode == 1 || remote->player_mode == 2) {
    enableJitterBuffer(true);
  }
  jitter_->setPlayerMode(remote->player_mode);

  if (audio_->dispatchSetup(local, remote) != 0) return -4;
  if (video_->dispatchSetup(local, remote) != 0) return -6;
  if (static_cast<BaseStream*>(cursor_.get())->dispatchSetup(local, remote) != 0) return -8;
  // Opened only after the three streams accepted their set-up, so no TCP data reaches a stream
  // that is not configured.
  if (tcpVideo_ && !tcpVideo_->open(nullptr)) {
    LOG_E("mTcpVideoSession open failed");
    return -7;
  }
  if (tcpAudio_ && !tcpAudio_->open(nullptr)) {
    LOG_E("mTcpAudioSession open failed");
    return -8;
  }
  statsHandler_ = std::make_unique<OvixCast2SessionStatisticsHandler>(this);
  // The first report is due after one second. The handler is kept in a member because the timer
  // refers to it by raw pointer.
  statsTimerId_ = CmContext::instance().scheduleTimer(statsHandler_.get(), nullptr, ACE_Time_Value(1), true);
  return 0;
}

// Reuses a channel that was passed in or attached and tells it about the reconnect; otherwise the
// factory creates one, and a null result makes set-up fail. The player id starts as this session's
// channel id and is then replaced by the id the channel reports, which a reused channel may have
// from earlier.
bool MPPCClientMediaSession::createPlayerChannel(Cast2ChannelAnswer* local) {
  userInfo().playerId = getChannelId();
  if (channel_) {
    LOG_I("use exist channel,playerChannelId_:%d sessionID:%d", channel_->getPlayerId(), getChannelId());
    channel_->OnSenderReConnect(local, &userInfo());
  } else {
    channel_ = OvixCastPlayerChannelFactory::create(local, &userInfo());
    if (!channel_) return false;
  }
  setPlayerId(channel_->getPlayerId());
  return true;
}

// Gives the channel up without releasing it, so the caller becomes responsible for it. From then
// on the player notifications of this session are dropped.
JNIPlayerChannel* MPPCClientMediaSession::detachPlayerChannel() {
  if (!channel_) return nullptr;
  LOG_I("detachPlayerChannel,playerChannelId_:%d sessionID:%d", channel_->getPlayerId(), getChannelId());
  JNIPlayerChannel* channel = channel_;
  channel_ = nullptr;
  return channel;
}

// The pointer is overwritten, not released: a channel already held has to be detached first.
void MPPCClientMediaSession::atachPlayerChannel(JNIPlayerChannel* channel) {
  channel_ = channel;
  if (channel_)
    LOG_I("atachPlayerChannel,playerChannelId_:%d sessionID:%d", channel_->getPlayerId(), getChannelId());
}

void MPPCClientMediaSession::releasePlayerChannel() {
  if (!channel_) return;
  // The member is cleared before the release, so a call back into the session meanwhile finds no
  // channel.
  JNIPlayerChannel* channel = channel_;
  channel_ = nullptr;
  OvixCastPlayerChannelFactory::release(channel);
}

// Can be called repeatedly, since each pointer is cleared after its socket is closed. UDP sessions
// are raw pointers destroyed together with the reactor, while TCP sessions are owned here and
// closed before they are freed.
void MPPCClientMediaSession::closeSockets() {
  RtpReactorHandle* reactor = CmContext::instance().getReactor();
  for (UdpSession** udp : {&udpVideo_, &udpAudio_, &udpCursor_}) {
    if (*udp) destroySession(reactor, *udp);
    *udp = nullptr;
  }
  for (auto* tcp : {&tcpVideo_, &tcpAudio_}) {
    if (*tcp) (*tcp)->close();
    tcp->reset();
  }
}

// Sockets go first so that no packet arrives at a stream being closed. The streams and buffers
// stay allocated until destruction, and the null and -1 checks let a second call pass harmlessly
// over the timer and channel.
int MPPCClientMediaSession::teardown() {
  closeSockets();
  if (jitter_) jitter_->stop();
  if (audio_) audio_->closeStream();
  if (video_) video_->closeStream();
  if (cursor_) cursor_->closeStream();
  if (statsTimerId_ != -1) CmContext::instance().cancelTimer(statsTimerId_);
  statsTimerId_ = -1;
  statsHandler_.reset();
  releasePlayerChannel();
  return 0;
}

// Only the video stream's result is returned; those of audio and cursor are dropped.
int MPPCClientMediaSession::openChannel(int type) {
  audio_->openStream(type);
  cursor_->openStream(type);
  return video_->openStream(type);
}

// One live socket is enough to keep the call alive, but a TCP video session in state 4 or 5 ends
// it even while audio or cursor data still flows. The loops do not stop at the first live socket,
// so each open one gets its liveCheck call.
bool MPPCClientMediaSession::checkMediaAlive() {
  if (!isWatchedDevice(getUserInfo().deviceType)) return true;
  bool alive = false;
  for (UdpSession* udp : {udpVideo_, udpCursor_, udpAudio_})
    if (udp && udp->liveCheck()) alive = true;
  for (auto* tcp : {tcpVideo_.get(), tcpAudio_.get()})
    if (tcp && tcp->liveCheck()) alive = true;
  if (tcpVideo_ && (tcpVideo_->state() == 4 || tcpVideo_->state() == 5)) {
    LOG_E("mTcpVideoSession is broken so should closed");
    return false;
  }
  return alive;
}

int MPPCClientMediaSession::dispatchSendHeartBeatLossCount(uint32_t lossCount) {
  if (!channel_) {
    LOG_E(
        "No available JNIPlayerChannel instance,error occured in function "
        "MPPCClientMediaSession::dispatchSendHeartBeatLossCount.");
    return -3;
  }
  LOG_D("notify heartbeat loss count.");
  return channel_->onHeartbeatTimeout(static_cast<int>(lossCount));
}

void MPPCClientMediaSession::dispatchCancelTimeoutWarning() {
  if (!channel_) return;
  LOG_I("cancel timeout warning.");
  channel_->onCancelTimeoutWarning();
}

// Translates request types into the channel's control numbers: 3 becomes 2 and 4 becomes 3, both
// with the value. A request of type 2 also arrives as control 2, but with a null pointer. The
// value pointer refers to this call's parameter and is valid only until the call returns.
void MPPCClientMediaSession::dispatchModifyChannel(int type, int value) {
  if (!channel_) return;
  switch (type) {
    case 0:
    case 1:
      channel_->onChannelControl(type, nullptr);
      break;
    case 3:
      channel_->onChannelControl(2, &value);
      break;
    case 4:
      channel_->onChannelControl(3, &value);
      break;
    case 7:
    case 8:
      channel_->onChannelControl(type, &value);
      break;
    default:
      channel_->onChannelControl(type, nullptr);
  }
}

// The buffer is told only about a change. As the flag starts as true, enabling it on a new session
// sends nothing on.
int MPPCClientMediaSession::enableJitterBuffer(bool on) {
  if (on != jitterEnabled_) {
    jitter_->setPendingEnable(on);
    jitterEnabled_ = on;
  }
  LOG_I("enableJitterBuffer flag:%d sessionID:%d", on, getChannelId());
  return 0;
}

// Lets the player channel choose a format while the call runs. Null means there was no channel or
// no offer. The chosen codec is copied as it is, without the bit test of dispatchSetup, and the
// registered payload type does not change.
std::unique_ptr<VideoMediaInfo> MPPCClientMediaSession::onReMediaNegotiation(const VideoMediaInfo* offered) {
  if (!channel_ || !offered) return nullptr;
  OvixCastMediaInfo offer = toMediaInfo(*offered);
  OvixCastMediaInfo chosen{};
  channel_->onReMediaNegotiation(&offer, &chosen);
  auto answer = std::make_unique<VideoMediaInfo>();
  fillVideoMediaInfo(answer.get(), chosen, chosen.codec);
  return answer;
}

void MPPCClientMediaSession::onUpdateMediaRsp(const VideoMediaInfo* media) { notifyCurrentMediaInfo(media); }

void MPPCClientMediaSession::notifyCurrentMediaInfo(const VideoMediaInfo* media) {
  if (!channel_ || !media) return;
  OvixCastMediaInfoList list{};
  list.entries[0] = toMediaInfo(*media);
  list.count = 1;
  channel_->notifyCurrentMedia(&list);
}

void MPPCClientMediaSession::onVideoFrame(const uint8_t* data, uint32_t length, int64_t rtpTimestamp,
                                          int kind) {
  if (!render_) return;
  // Unwrap the 32-bit RTP clock so time never falls back when it wraps.
  const uint32_t ts32 = static_cast<uint32_t>(rtpTimestamp);
  if (!haveRtpTimestamp_) {
    lastRtpTimestamp_ = ts32;
    haveRtpTimestamp_ = true;
  } else {
    // The signed difference handles wraps and late frames alike: from 0xFFFFFFF0 to 0x00000010 the
    // step is +32, and a frame 3000 ticks older gives -3000. It holds while neighbouring frames
    // are less than 2^31 ticks apart.
    const int32_t step = static_cast<int32_t>(ts32 - static_cast<uint32_t>(lastRtpTimestamp_));
    lastRtpTimestamp_ += step;
  }
  // A late frame right after a start near zero can make the count negative, which would turn into
  // a huge unsigned time below.
  const int64_t ts = lastRtpTimestamp_ < 0 ? 0 : lastRtpTimestamp_;
  // Converts ticks to microseconds, at 90 kHz for kind 0 and 48 kHz otherwise: 90000 * 100 / 9 and
  // 48000 * 1000 / 48 both give 1000000. Multiplying first keeps precision: 3000 ticks give 33333,
  // not 33300.
  const uint64_t us = kind == 0 ? static_cast<uint64_t>(ts) * 100 / 9 : static_cast<uint64_t>(ts) * 1000 / 48;
  render_->input(kind, data, length, us);
}

// Kind 0 is video and 1 is audio; other kinds are ignored. Bytes are counted whatever the stream
// returns for the packet.
void MPPCClientMediaSession::onTcpMediaData(int kind, unsigned char* packet, unsigned int length) {
  if (kind == 0) {
    if (video_) video_->handleRtpPacket(packet, length);
    videoStats_.addBytes(length);
  } else if (kind == 1) {
    if (audio_) audio_->handleRtpPacket(packet, length);
    audioStats_.addBytes(length);
  }
}

void MPPCClientMediaSession::reportStatistics() {
  // A null pointer tells the report that this medium has no socket, as opposed to one that
  // received nothing.
  MediaStatistics* video = udpVideo_ || tcpVideo_ ? &videoStats_ : nullptr;
  MediaStatistics* audio = udpAudio_ || tcpAudio_ ? &audioStats_ : nullptr;
  reportMediaStatistics(getChannelId(), video, audio, channel_, getListener());
}

void MPPCClientMediaSession::hideCursor() {
  // Cursor events that arrive while no channel is attached are dropped, not queued.
  if (channel_) channel_->onCursorHide();
}

void MPPCClientMediaSession::updateCursorPosition(uint16_t x, uint16_t y) {
  if (channel_) channel_->onCursorPosition(x, y);
}

void MPPCClientMediaSession::updateCursorShape(const uint8_t* data, uint32_t length) {
  if (channel_) channel_->onCursorShape(data, length);
}
