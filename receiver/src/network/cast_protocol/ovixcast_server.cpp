/*
 * Runs the cast engine through a single process-wide instance and translates its C callbacks into
 * CastProtocolCallback calls. init fills the configuration record, including the callback table,
 * and starts the engine; the engine then calls the plain forward functions, which go through
 * instance() to the matching method. The methods that report to the target check it first. The
 * target must stay alive until uninit has stopped the engine. Ids turn from signed to unsigned on
 * the way in and back again for a kick out.
 */
#include "network/cast_protocol/ovixcast_server.h"

#include <cstring>

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "common/utf8_text.h"

namespace ovix_receivers::network::cast_protocol {

// The record is the engine's binary interface.
static_assert(offsetof(OvixCastConfig, traceLevel) == 0, "traceLevel offset");
static_assert(offsetof(OvixCastConfig, listenPort) == 4, "listenPort offset");
static_assert(offsetof(OvixCastConfig, maxSessions) == 8, "maxSessions offset");
static_assert(offsetof(OvixCastConfig, maxResolution) == 12, "maxResolution offset");
static_assert(offsetof(OvixCastConfig, maxFrameRate) == 16, "maxFrameRate offset");
static_assert(offsetof(OvixCastConfig, flags) == 20, "flags offset");
static_assert(offsetof(OvixCastConfig, deviceName) == 24, "deviceName offset");
// The distances show the room for each text: 152 - 24 leaves 128 bytes for the device name, 168 -
// 152 leaves 16 for the PIN.
static_assert(offsetof(OvixCastConfig, pin) == 152, "pin offset");
static_assert(offsetof(OvixCastConfig, reserved) == 168, "reserved offset");
static_assert(offsetof(OvixCastConfig, callbacks) == 1192, "callbacks offset");
// The table fills the rest of the record: 1288 - 1192 is 96 bytes, twelve slots of 8, so these
// checks hold only with 64-bit pointers.
static_assert(sizeof(OvixCastConfig) == 1288, "OvixCastConfig size");
static_assert(offsetof(OvixCastCallbacks, onSessionOpen) == 0, "slot 0");
static_assert(offsetof(OvixCastCallbacks, onAudioFrame) == 8, "slot 1");
static_assert(offsetof(OvixCastCallbacks, onVideoFrame) == 16, "slot 2");
static_assert(offsetof(OvixCastCallbacks, onSessionClose) == 24, "slot 3");
static_assert(offsetof(OvixCastCallbacks, onCursorPosition) == 32, "slot 4");
static_assert(offsetof(OvixCastCallbacks, onCursorShape) == 40, "slot 5");
static_assert(offsetof(OvixCastCallbacks, onCursorHide) == 48, "slot 6");
static_assert(offsetof(OvixCastCallbacks, onHeartbeatTimeout) == 56, "slot 7");
static_assert(offsetof(OvixCastCallbacks, onCancelTimeoutWarning) == 64, "slot 8");
static_assert(offsetof(OvixCastCallbacks, reserved9) == 72, "slot 9");
static_assert(offsetof(OvixCastCallbacks, getPlayerContext) == 80, "slot 10");
static_assert(offsetof(OvixCastCallbacks, onMediaStatistics) == 88, "slot 11");
static_assert(sizeof(OvixCastSessionInfo) == 704, "OvixCastSessionInfo size");

namespace {

using common::CategoryLogger;
using common::LogLevel;

common::CategoryLoggerPtr logger() { return CategoryLogger::get(QStringLiteral("OvixcastServer")); }

// Stops at the first zero byte or at the field's end, so a name that fills its whole array without
// a terminator is still read within bounds.
std::string field_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The plain C functions of the callback table; each reaches the one instance.
bool forward_session_open(int32_t player_id, const OvixCastSessionInfo* info) {
  // Negative ids survive the round trip: -1 becomes 4294967295 here and is turned back by the cast
  // in on_heartbeat_lost or in the manager's kickout.
  return OvixcastServer::instance().on_session_start(static_cast<uint32_t>(player_id), info);
}
void forward_audio_frame(int32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts) {
  OvixcastServer::instance().on_audio_packet(static_cast<uint32_t>(player_id), data, size, pts);
}
void forward_video_frame(int32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts) {
  OvixcastServer::instance().on_video_packet(static_cast<uint32_t>(player_id), data, size, pts);
}
void forward_session_close(int32_t player_id) {
  OvixcastServer::instance().on_session_stop(static_cast<uint32_t>(player_id));
}
void forward_cursor_position(int32_t player_id, uint16_t x, uint16_t y) {
  OvixcastServer::instance().on_cursor_position(static_cast<uint32_t>(player_id), x, y);
}
void forward_cursor_shape(int32_t player_id, const uint8_t* png, uint32_t size) {
  OvixcastServer::instance().on_cursor_image(static_cast<uint32_t>(player_id), png, size);
}
void forward_cursor_hide(int32_t player_id) {
  OvixcastServer::instance().on_cursor_hide(static_cast<uint32_t>(player_id));
}
int32_t forward_heartbeat_timeout(int32_t player_id, uint32_t loss_count) {
  return OvixcastServer::instance().on_heartbeat_lost(static_cast<uint32_t>(player_id), loss_count);
}
void forward_cancel_timeout_warning(int32_t player_id) {
  OvixcastServer::instance().on_heartbeat_restored(static_cast<uint32_t>(player_id));
}
int32_t reserved_slot() { return 0; }
void* player_context(int32_t) { return &OvixcastServer::instance(); }
void trace_sink(const char* line) { OvixcastServer::instance().on_trace(line); }

}  // namespace

// The whole record is cleared, so a field that init does not set, such as reserved, reaches the
// engine as zeros.
OvixcastServer::OvixcastServer() { std::memset(&config_, 0, sizeof(config_)); }

OvixcastServer::~OvixcastServer() { uninit(); }

// Built on first use, which C++ makes thread-safe for a local static, and destroyed at program
// exit, where the destructor stops an engine still running.
OvixcastServer& OvixcastServer::instance() {
  static OvixcastServer server;
  return server;
}

OvixCastCallbacks OvixcastServer::make_callbacks() {
  OvixCastCallbacks table;
  std::memset(&table, 0, sizeof(table));
  table.onSessionOpen = forward_session_open;
  table.onAudioFrame = forward_audio_frame;
  table.onVideoFrame = forward_video_frame;
  table.onSessionClose = forward_session_close;
  table.onCursorPosition = forward_cursor_position;
  table.onCursorShape = forward_cursor_shape;
  table.onCursorHide = forward_cursor_hide;
  table.onHeartbeatTimeout = forward_heartbeat_timeout;
  table.onCancelTimeoutWarning = forward_cancel_timeout_warning;
  table.reserved9 = reinterpret_cast<void*>(&reserved_slot);
  table.getPlayerContext = player_context;
  table.onMediaStatistics = nullptr;
  return table;
}

OvixCastTraceCallback OvixcastServer::trace_callback() { return trace_sink; }

bool OvixcastServer::init(const std::string& device_name, const std::string& pin,
                          CastProtocolCallback* target) {
  if (initialised_) return false;
  // Set before InitOvixCast, because callbacks may arrive on the engine's thread as soon as it
  // runs, and without a target a new session would be refused.
  target_ = target;
  config_.traceLevel = kTraceLevel;
  config_.listenPort = kListenPort;
  config_.maxSessions = 0;
  config_.maxResolution = 3;
  config_.maxFrameRate = 60;
  config_.flags = kFlags;
  // Cut at a character boundary, so the engine never announces half a character.
  common::copy_utf8_field(config_.deviceName, sizeof(config_.deviceName), device_name);
  common::copy_utf8_field(config_.pin, sizeof(config_.pin), pin);
  config_.callbacks = make_callbacks();
  // Installed ahead of the start, so lines the engine traces during its own initialisation can
  // reach the log as well.
  SetOvixCastTraceCallback(trace_callback());
  const int32_t result = InitOvixCast(&config_);
  if (result != 0) {
    common::log_at(logger(), LogLevel::Error, "Init ovixcast sdk failed. %d", result);
    // A failed start takes back the sink and the target; initialised_ is still false, so init may
    // be tried again.
    SetOvixCastTraceCallback(nullptr);
    target_ = nullptr;
    return false;
  }
  common::log_info(logger(), "init success");
  initialised_ = true;
  return true;
}

void OvixcastServer::uninit() {
  if (!initialised_) return;
  // The engine stops first: while it runs it may still use the trace sink and the target that are
  // cleared below.
  UninitOvixCast();
  SetOvixCastTraceCallback(nullptr);
  initialised_ = false;
  target_ = nullptr;
}

// Logs an error and returns null when no target is set; callers then drop the call, refuse the
// session or return -1.
CastProtocolCallback* OvixcastServer::checked_target() {
  if (target_ == nullptr) common::log_error(logger(), "callback is null");
  return target_;
}

void OvixcastServer::on_trace(const char* line) {
  // The line is passed as an argument, not as the format, so a percent sign in engine text is
  // printed as it stands.
  common::log_at(CategoryLogger::get(QStringLiteral("OVIXCASTSDK")), LogLevel::Info, "%s", line);
}

bool OvixcastServer::on_session_start(uint32_t player_id, const OvixCastSessionInfo* info) {
  if (info == nullptr) return false;
  CastProtocolCallback* target = checked_target();
  if (target == nullptr) return false;
  // Kind 0 and an empty source are fixed for this protocol; the sender's address and MAC travel as
  // a and b, which the manager ignores.
  return target->on_session_start(CastProtocol::Ovixcast, 0, player_id,
                                  field_text(info->senderIp, sizeof(info->senderIp)),
                                  field_text(info->senderMac, sizeof(info->senderMac)),
                                  field_text(info->senderName, sizeof(info->senderName)), std::string());
}

int OvixcastServer::on_audio_packet(uint32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts_us) {
  CastProtocolCallback* target = checked_target();
  if (target == nullptr) return -1;
  return target->on_audio_packet(player_id, data, size, static_cast<int64_t>(pts_us));
}

int OvixcastServer::on_video_packet(uint32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts_us) {
  CastProtocolCallback* target = checked_target();
  if (target == nullptr) return -1;
  return target->on_video_packet(player_id, data, size, static_cast<int64_t>(pts_us));
}

void OvixcastServer::on_session_stop(uint32_t player_id) {
  if (CastProtocolCallback* target = checked_target()) target->on_session_stop(player_id);
}

void OvixcastServer::on_cursor_position(uint32_t player_id, uint16_t x, uint16_t y) {
  if (CastProtocolCallback* target = checked_target()) target->on_cursor_position(player_id, x, y);
}

void OvixcastServer::on_cursor_image(uint32_t player_id, const uint8_t* png, uint32_t size) {
  if (CastProtocolCallback* target = checked_target()) target->on_cursor_image(player_id, png, size);
}

void OvixcastServer::on_cursor_hide(uint32_t player_id) {
  if (CastProtocolCallback* target = checked_target()) target->on_cursor_hide(player_id);
}

// A loss count of 15 returns 0 and leaves the cast running; 16 logs, asks the engine to kick the
// player out and returns 1. The target is not told here, so the manager's cleanup waits for
// on_session_stop.
int32_t OvixcastServer::on_heartbeat_lost(uint32_t player_id, uint32_t loss_count) {
  if (loss_count < kHeartbeatLossLimit) return 0;
  common::log_error(logger(), "lost heartbeat");
  OvixCastKickOut(static_cast<int32_t>(player_id));
  return 1;
}

// Only writes to the log, as on_heartbeat_lost keeps no state that would need resetting.
void OvixcastServer::on_heartbeat_restored(uint32_t /*player_id*/) {
  common::log_info(logger(), "recover heartbeat");
}

}  // namespace ovix_receivers::network::cast_protocol
