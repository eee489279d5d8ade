#pragma once
// A host callback table that records every call, for tests of what the application sees.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ovixcast.h"

namespace test_support {

class RecordingCallbacks {
 public:
  // The table's slots are plain functions, so one recorder serves the whole test binary.
  static RecordingCallbacks& instance();

  // Every slot filled.
  OvixCastCallbacks table() const;
  void reset();

  // "open 5000000", "close 5000000", "video 5000000 4", "heartbeat 5000000 16", ...
  std::vector<std::string> events() const;
  // The events naming one player id, without the id.
  std::vector<std::string> eventsOf(int32_t playerId) const;
  OvixCastSessionInfo lastSessionInfo() const;
  OvixCastMediaStatistics lastVideoStatistics() const;
  OvixCastMediaStatistics lastAudioStatistics() const;

  void setAcceptOpen(bool accept);
  void setHeartbeatAnswer(int32_t answer);

 private:
  RecordingCallbacks() = default;
  void add(std::string event);

  static bool onSessionOpen(int32_t playerId, const OvixCastSessionInfo* info);
  static void onAudioFrame(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  static void onVideoFrame(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  static void onSessionClose(int32_t playerId);
  static void onCursorPosition(int32_t playerId, uint16_t x, uint16_t y);
  static void onCursorShape(int32_t playerId, const uint8_t* data, uint32_t length);
  static void onCursorHide(int32_t playerId);
  static int32_t onHeartbeatTimeout(int32_t playerId, uint32_t missedCount);
  static void onCancelTimeoutWarning(int32_t playerId);
  static void* getPlayerContext(int32_t playerId);
  static void onMediaStatistics(int32_t playerId, const OvixCastMediaStatistics* video,
                                const OvixCastMediaStatistics* audio);

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  OvixCastSessionInfo lastInfo_{};
  OvixCastMediaStatistics lastVideo_{};
  OvixCastMediaStatistics lastAudio_{};
  bool acceptOpen_ = true;
  int32_t heartbeatAnswer_ = 0;
};

}  // namespace test_support
