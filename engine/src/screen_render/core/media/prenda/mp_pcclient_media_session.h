#pragma once
#include <cstdint>
#include <memory>

#include "core/media/common/base_media_session.h"
#include "core/media/common/cursor_event_listener.h"
#include "core/media/common/media_ports_record.h"
#include "core/media/common/media_statistics.h"
#include "core/media/common/ovixcast2_session_statistics_handler.h"

class BaseStream;
class MicrosoftCursorStream;
class MPPCClientSessionJitterBuf;
class PcClientAudioRtpStream;
class PcClientH264H265RtpStream;
class RenderFilter;
class UdpSession;
namespace cm {
class OvixCastMediaTcpSession;
}

// The media of one second-generation call: its streams, sockets, play-out buffer, render
// filter, statistics and player channel. Lives on "cm.iothread"; no locks.
class MPPCClientMediaSession : public BaseMediaSession,
                               public CursorEventListener,
                               public MediaStatisticsReporter {
 public:
  MPPCClientMediaSession(int32_t channelId, BaseMediaSessionListener* listener, JNIPlayerChannel* channel);
  ~MPPCClientMediaSession() override;

  bool checkMediaAlive() override;
  int openChannel(int type);
  int teardown() override;
  int dispatchSendHeartBeatLossCount(uint32_t lossCount) override;
  void dispatchCancelTimeoutWarning() override;
  void dispatchModifyChannel(int type, int value) override;
  int dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote, const char* localVideoAddr,
                    const char* secondAddr) override;
  JNIPlayerChannel* detachPlayerChannel() override;
  void atachPlayerChannel(JNIPlayerChannel* channel) override;
  std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(const VideoMediaInfo* offered) override;
  void onUpdateMediaRsp(const VideoMediaInfo* media) override;
  virtual int enableJitterBuffer(bool on);
  void notifyCurrentMediaInfo(const VideoMediaInfo* media);

  // From the video jitter buffer: one complete frame with its 32-bit RTP timestamp.
  void onVideoFrame(const uint8_t* data, uint32_t length, int64_t rtpTimestamp, int kind);
  void onTcpMediaData(int kind, unsigned char* packet, unsigned int length);
  void reportStatistics() override;

  void hideCursor() override;
  void updateCursorPosition(uint16_t x, uint16_t y) override;
  void updateCursorShape(const uint8_t* data, uint32_t length) override;

  JNIPlayerChannel* getPlayerChannel() const override { return channel_; }
  int getVideoPayloadType() const override { return static_cast<int>(videoPayloadType_); }
  MediaStatistics& statistics(bool video) { return video ? videoStats_ : audioStats_; }
  uint32_t videoPayloadType() const { return videoPayloadType_; }
  uint32_t audioPayloadType() const { return audioPayloadType_; }

 private:
  bool createPlayerChannel(Cast2ChannelAnswer* local);
  void releasePlayerChannel();
  void closeSockets();
  // The sender's address in host order, 0 when it is not a dotted IPv4 text.
  uint32_t senderAddress() const;

  std::unique_ptr<PcClientH264H265RtpStream> video_;
  std::unique_ptr<PcClientAudioRtpStream> audio_;
  std::unique_ptr<MicrosoftCursorStream> cursor_;
  std::unique_ptr<MPPCClientSessionJitterBuf> jitter_;
  std::unique_ptr<RenderFilter> render_;
  UdpSession* udpVideo_ = nullptr;
  UdpSession* udpAudio_ = nullptr;
  UdpSession* udpCursor_ = nullptr;
  std::unique_ptr<cm::OvixCastMediaTcpSession> tcpVideo_;
  std::unique_ptr<cm::OvixCastMediaTcpSession> tcpAudio_;
  JNIPlayerChannel* channel_ = nullptr;
  bool jitterEnabled_ = true;
  uint8_t spare_ = 0;
  uint16_t aport_ = 0;
  uint16_t vport_ = 0;
  uint16_t mport_ = 0;
  uint32_t videoPayloadType_ = 96;
  uint32_t audioPayloadType_ = 37;
  MediaStatistics videoStats_;
  MediaStatistics audioStats_;
  std::unique_ptr<OvixCast2SessionStatisticsHandler> statsHandler_;
  int statsTimerId_ = -1;
  // The sender's 32-bit RTP clock starts anywhere and wraps: frames carry it unwrapped.
  bool haveRtpTimestamp_ = false;
  int64_t lastRtpTimestamp_ = 0;
};

// The callback of every registered payload type: hands the packet to its stream.
int handleRtpPacket(void* stream, const uint8_t* packet, uint32_t length);
