#pragma once
#include <cstdint>

#include "ovixcast.h"

struct Cast2ChannelAnswer;
struct MediaSessionUserInfo;

// A media session's output toward the application. Every call arrives on "cm.iothread".
class JNIPlayerChannel {
 public:
  virtual ~JNIPlayerChannel() = default;

  // kind 0 video, 1 audio; the bytes are valid only during the call.
  virtual void onMediaFrame(const uint8_t* data, uint32_t length, uint64_t ptsUs, int kind) = 0;
  virtual int notifyAudioTrackCodecInfo(int trackId, int sampleRate, int channelNum, int channelLayOut,
                                        int bitDep, int codecType) = 0;
  virtual int getPlayerId() = 0;
  virtual void onChannelControl(int type, int* value) = 0;
  virtual void onCursorPosition(int x, int y) = 0;
  virtual void onCursorShape(const uint8_t* data, uint32_t length) = 0;
  virtual void onCursorHide() = 0;
  virtual void negotiateMedia(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen,
                              const int* deviceType) = 0;
  virtual int notifyCurrentMedia(const OvixCastMediaInfoList* list) = 0;
  // Greater than 0 ends the call.
  virtual int onHeartbeatTimeout(int lossCount) = 0;
  virtual void onCancelTimeoutWarning() = 0;
  virtual void* getPlayerContext() = 0;
  // The same sender set up again and its new session took this channel over.
  virtual void OnSenderReConnect(Cast2ChannelAnswer* /*local*/, MediaSessionUserInfo* /*info*/) {}
  virtual void onMediaStatistics(const OvixCastMediaStatistics* video,
                                 const OvixCastMediaStatistics* audio) = 0;
  virtual void onReMediaNegotiation(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen) = 0;
  // False when the application refuses the cast.
  virtual bool open(Cast2ChannelAnswer* local, const MediaSessionUserInfo* info) = 0;
  virtual void close() = 0;
};
