/*
 * Declares the session-side channel that hands frames, cursor changes, timeouts and statistics to
 * the application, keyed by one player id. The owner calls open() first, then delivers events,
 * then calls close() once; the object itself does not check this order.
 */
#pragma once
#include "interface/jni/jni_player_channel.h"

// The player channel over the application's callback table. A null table or slot is skipped.
class PlayerChannelImpWin : public JNIPlayerChannel {
 public:
  // Above this many missed ticks the call ends when the application has no onHeartbeatTimeout.
  static constexpr int kDefaultHeartbeatLossLimit = 15;

  PlayerChannelImpWin() = default;

  void onMediaFrame(const uint8_t* data, uint32_t length, uint64_t ptsUs, int kind) override;
  int notifyAudioTrackCodecInfo(int trackId, int sampleRate, int channelNum, int channelLayOut, int bitDep,
                                int codecType) override;
  int getPlayerId() override { return playerId_; }
  void onChannelControl(int type, int* value) override;
  void onCursorPosition(int x, int y) override;
  void onCursorShape(const uint8_t* data, uint32_t length) override;
  void onCursorHide() override;
  void negotiateMedia(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen,
                      const int* deviceType) override;
  int notifyCurrentMedia(const OvixCastMediaInfoList* list) override;
  // Non-zero ends the call; the application's own value is returned as it came.
  int onHeartbeatTimeout(int lossCount) override;
  void onCancelTimeoutWarning() override;
  void* getPlayerContext() override;
  void OnSenderReConnect(Cast2ChannelAnswer* local, MediaSessionUserInfo* info) override;
  void onMediaStatistics(const OvixCastMediaStatistics* video, const OvixCastMediaStatistics* audio) override;
  void onReMediaNegotiation(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen) override;
  bool open(Cast2ChannelAnswer* local, const MediaSessionUserInfo* info) override;
  // No destructor of this class calls it, so the owner has to do so before deleting the channel if
  // the application is to get its onSessionClose.
  void close() override;

 private:
  static void chooseOffer(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen);

  // Stays -1 until open() has been given a non-null info.
  int32_t playerId_ = -1;
};
