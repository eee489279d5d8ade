/*
 * Test doubles that copy what reaches them into public vectors and counters, so a test can run
 * real output code and inspect the results afterwards. Code under test finds the recording channel
 * through the session's getPlayerChannel(), while the filter and cursor recorders are attached
 * directly. Entries stay in arrival order, and buffers are copied because the caller's memory need
 * not outlive the call. The other overrides do nothing or return fixed values.
 */
#pragma once
// A media session, player channel and filter that record what the output chain does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/media/common/base_media_session.h"
#include "core/media/common/cursor_event_listener.h"
#include "core/media/common/i_filter.h"
#include "core/ovixcast2/video_media_info.h"
#include "interface/jni/jni_player_channel.h"

namespace media_output_test {

// One delivery exactly as it arrived; the channel and the filter both record in this form.
struct Unit {
  int kind;
  std::vector<uint8_t> bytes;
  uint64_t timestamp;
};

class RecordingChannel : public JNIPlayerChannel {
 public:
  void onMediaFrame(const uint8_t* data, uint32_t length, uint64_t ptsUs, int kind) override {
    units.push_back({kind, std::vector<uint8_t>(data, data + length), ptsUs});
  }
  int notifyAudioTrackCodecInfo(int, int, int, int, int, int) override { return 0; }
  int getPlayerId() override { return 7; }
  void onChannelControl(int, int*) override {}
  void onCursorPosition(int, int) override {}
  void onCursorShape(const uint8_t*, uint32_t) override {}
  void onCursorHide() override {}
  void negotiateMedia(const OvixCastMediaInfo*, OvixCastMediaInfo*, const int*) override {}
  int notifyCurrentMedia(const OvixCastMediaInfoList*) override { return 0; }
  int onHeartbeatTimeout(int) override { return 0; }
  void onCancelTimeoutWarning() override {}
  void* getPlayerContext() override { return this; }
  void onMediaStatistics(const OvixCastMediaStatistics* video,
                         const OvixCastMediaStatistics* audio) override {
    // Both pointers are dereferenced unchecked, so a caller must pass a filled record even for a
    // medium that is absent.
    stats.push_back({*video, *audio});
  }
  void onReMediaNegotiation(const OvixCastMediaInfo*, OvixCastMediaInfo*) override {}
  bool open(Cast2ChannelAnswer*, const MediaSessionUserInfo*) override { return true; }
  void close() override {}

  std::vector<Unit> units;
  std::vector<std::pair<OvixCastMediaStatistics, OvixCastMediaStatistics>> stats;
};

// Does not own its channel: nothing here deletes it, so the channel must outlive its use through
// the session. The payload type is fixed at construction, and a test selects the codec path with
// it.
class TestSession : public BaseMediaSession {
 public:
  explicit TestSession(JNIPlayerChannel* channel = nullptr, int payloadType = 96)
      : BaseMediaSession(4242, nullptr), channel_(channel), payloadType_(payloadType) {}

  void requestIFrame() override { ++keyFrameRequests; }
  int teardown() override { return 0; }
  int dispatchSendHeartBeatLossCount(uint32_t) override { return 0; }
  void dispatchCancelTimeoutWarning() override {}
  int dispatchSetup(Cast2ChannelAnswer*, const Cast2ChannelAnswer*, const char*, const char*) override {
    return 0;
  }
  // Gives the pointer back and forgets it, so a second call returns null until a channel is
  // attached again.
  JNIPlayerChannel* detachPlayerChannel() override {
    JNIPlayerChannel* c = channel_;
    channel_ = nullptr;
    return c;
  }
  void atachPlayerChannel(JNIPlayerChannel* channel) override { channel_ = channel; }
  std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(const VideoMediaInfo*) override { return nullptr; }
  void onUpdateMediaRsp(const VideoMediaInfo*) override {}
  JNIPlayerChannel* getPlayerChannel() const override { return channel_; }
  int getVideoPayloadType() const override { return payloadType_; }

  int keyFrameRequests = 0;

 private:
  JNIPlayerChannel* channel_;
  int payloadType_;
};

// The end of a chain: setSink() accepts a sink but never forwards to it.
class RecordingFilter : public IFilter {
 public:
  int setSink(int, int, IFilter*) override { return 0; }
  int input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) override {
    units.push_back({kind, std::vector<uint8_t>(data, data + length), timestamp});
    return 0;
  }
  void* query() override { return nullptr; }

  std::vector<Unit> units;
};

// Events are kept as text so that one list shows the order across all three calls; a move to 3,4
// reads "pos 3,4". Entry i of shapes belongs to the i-th "shape" event.
class RecordingCursor : public CursorEventListener {
 public:
  void hideCursor() override { events.push_back("hide"); }
  void updateCursorPosition(uint16_t x, uint16_t y) override {
    events.push_back("pos " + std::to_string(x) + "," + std::to_string(y));
  }
  void updateCursorShape(const uint8_t* data, uint32_t length) override {
    events.push_back("shape " + std::to_string(length));
    shapes.emplace_back(data, data + length);
  }

  std::vector<std::string> events;
  std::vector<std::vector<uint8_t>> shapes;
};

}  // namespace media_output_test
