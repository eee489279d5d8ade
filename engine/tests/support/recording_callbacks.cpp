/*
 * Formats each host callback into a text event and appends it to one shared list, which tests read
 * back whole or by player id. Structures passed by pointer are kept as copies of the latest one,
 * and two settable answers decide what the open and heartbeat callbacks return. The mutex lets the
 * engine's threads record while a test reads, so the getters return copies. Call reset() between
 * tests, since the recorder outlives them.
 */
#include "recording_callbacks.h"

namespace test_support {

RecordingCallbacks& RecordingCallbacks::instance() {
  static RecordingCallbacks recorder;
  return recorder;
}

OvixCastCallbacks RecordingCallbacks::table() const {
  // Zeroed first, so a slot not assigned below would be null.
  OvixCastCallbacks t{};
  t.onSessionOpen = &onSessionOpen;
  t.onAudioFrame = &onAudioFrame;
  t.onVideoFrame = &onVideoFrame;
  t.onSessionClose = &onSessionClose;
  t.onCursorPosition = &onCursorPosition;
  t.onCursorShape = &onCursorShape;
  t.onCursorHide = &onCursorHide;
  t.onHeartbeatTimeout = &onHeartbeatTimeout;
  t.onCancelTimeoutWarning = &onCancelTimeoutWarning;
  t.getPlayerContext = &getPlayerContext;
  t.onMediaStatistics = &onMediaStatistics;
  return t;
}

void RecordingCallbacks::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  lastInfo_ = {};
  lastVideo_ = {};
  lastAudio_ = {};
  // The answers go back to their defaults too: accept the session, and 0 for a missed heartbeat.
  acceptOpen_ = true;
  heartbeatAnswer_ = 0;
}

std::vector<std::string> RecordingCallbacks::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingCallbacks::eventsOf(int32_t playerId) const {
  // The leading space ties the match to the start of a number, so id 5 is not found inside 15.
  const std::string id = " " + std::to_string(playerId);
  std::vector<std::string> out;
  for (const std::string& e : events()) {
    size_t at = e.find(id);
    if (at == std::string::npos) continue;
    size_t end = at + id.size();
    // The number must also end here: for id 5, "open 50" is skipped because '0' follows the match.
    if (end != e.size() && e[end] != ' ') continue;
    // Drops the id with its leading space: for id 5, "audio 5 12 900" has at = 5 and end = 7 and
    // becomes "audio 12 900".
    out.push_back(e.substr(0, at) + e.substr(end));
  }
  return out;
}

OvixCastSessionInfo RecordingCallbacks::lastSessionInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastInfo_;
}

OvixCastMediaStatistics RecordingCallbacks::lastVideoStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastVideo_;
}

OvixCastMediaStatistics RecordingCallbacks::lastAudioStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastAudio_;
}

void RecordingCallbacks::setAcceptOpen(bool accept) {
  std::lock_guard<std::mutex> lock(mutex_);
  acceptOpen_ = accept;
}

void RecordingCallbacks::setHeartbeatAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  heartbeatAnswer_ = answer;
}

void RecordingCallbacks::add(std::string event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
}

bool RecordingCallbacks::onSessionOpen(int32_t playerId, const OvixCastSessionInfo* info) {
  RecordingCallbacks& r = instance();
  // add() takes and frees the mutex itself, so it must run before the lock below; std::mutex
  // cannot be locked twice by one thread.
  r.add("open " + std::to_string(playerId));
  std::lock_guard<std::mutex> lock(r.mutex_);
  // Copies the structure, so `info` must not be null.
  r.lastInfo_ = *info;
  return r.acceptOpen_;
}

void RecordingCallbacks::onAudioFrame(int32_t playerId, const uint8_t*, uint32_t length,
                                      uint64_t timestampUs) {
  instance().add("audio " + std::to_string(playerId) + " " + std::to_string(length) + " " +
                 std::to_string(timestampUs));
}

void RecordingCallbacks::onVideoFrame(int32_t playerId, const uint8_t*, uint32_t length,
                                      uint64_t timestampUs) {
  instance().add("video " + std::to_string(playerId) + " " + std::to_string(length) + " " +
                 std::to_string(timestampUs));
}

void RecordingCallbacks::onSessionClose(int32_t playerId) {
  instance().add("close " + std::to_string(playerId));
}

void RecordingCallbacks::onCursorPosition(int32_t playerId, uint16_t x, uint16_t y) {
  instance().add("cursor " + std::to_string(playerId) + " " + std::to_string(x) + " " + std::to_string(y));
}

void RecordingCallbacks::onCursorShape(int32_t playerId, const uint8_t*, uint32_t length) {
  instance().add("shape " + std::to_string(playerId) + " " + std::to_string(length));
}

void RecordingCallbacks::onCursorHide(int32_t playerId) {
  instance().add("hide " + std::to_string(playerId));
}

int32_t RecordingCallbacks::onHeartbeatTimeout(int32_t playerId, uint32_t missedCount) {
  RecordingCallbacks& r = instance();
  // Recorded before the answer is read, so the event appears whatever the answer is.
  r.add("heartbeat " + std::to_string(playerId) + " " + std::to_string(missedCount));
  std::lock_guard<std::mutex> lock(r.mutex_);
  return r.heartbeatAnswer_;
}

void RecordingCallbacks::onCancelTimeoutWarning(int32_t playerId) {
  instance().add("cancelwarning " + std::to_string(playerId));
}

void* RecordingCallbacks::getPlayerContext(int32_t playerId) {
  instance().add("context " + std::to_string(playerId));
  // The recorder's own address serves as a context that is not null.
  return &instance();
}

void RecordingCallbacks::onMediaStatistics(int32_t playerId, const OvixCastMediaStatistics* video,
                                           const OvixCastMediaStatistics* audio) {
  RecordingCallbacks& r = instance();
  r.add("statistics " + std::to_string(playerId));
  std::lock_guard<std::mutex> lock(r.mutex_);
  // Both pointers are read without a check, so a caller must pass video and audio together.
  r.lastVideo_ = *video;
  r.lastAudio_ = *audio;
}

}  // namespace test_support
