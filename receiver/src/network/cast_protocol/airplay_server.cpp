/*
 * Connects the C callbacks of the AirPlay library to one AirplayServer object and from there to a
 * CastProtocolCallback target. init fills the configuration block, adds the callback table and
 * starts the library. A callback then enters through a free entry function, which finds the
 * singleton and calls its on_ method; that method fetches the target, turns C strings into
 * std::string and passes the call on. Without a target, calls with a result mostly answer -1 and
 * the others are dropped after an error line. Log lines take their own way to the logger and need
 * no target.
 */
#include "network/cast_protocol/airplay_server.h"

#include <QUrl>
#include <cstdio>
#include <cstring>

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "common/utf8_text.h"

namespace ovix_receivers::network::cast_protocol {

namespace {

using common::CategoryLogger;
using common::LogLevel;

common::CategoryLoggerPtr logger() { return CategoryLogger::get(QStringLiteral("AirplayServer")); }

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// The target therefore cannot tell a null argument from an empty one.
std::string text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// The library's callbacks carry no object pointer, so the entry functions reach the server through
// its singleton.
AirplayServer& server() { return AirplayServer::instance(); }

// Answers 1 for null and 0 for anything else, as an int32_t instead of a bool to match the C
// table.
int32_t entry_is_null(const void* p) { return p == nullptr ? 1 : 0; }
void* entry_context() { return &server(); }
int32_t entry_start_kind0(uint32_t id, const char* a, const char* b, const char* name) {
  return server().on_start_kind0(id, a, b, name);
}
void entry_audio_format(uint32_t id, int32_t a, int32_t b, int32_t c) {
  server().on_audio_format(id, a, b, c);
}
int32_t entry_audio_packet(uint32_t id, const void* data, int32_t size, int64_t pts) {
  return server().on_audio_packet(id, data, size, pts);
}
int32_t entry_video_packet(uint32_t id, const void* data, int32_t size, int64_t pts) {
  return server().on_video_packet(id, data, size, pts);
}
void entry_data_block(uint32_t id, int32_t a, int32_t b, const void* data, int32_t size) {
  server().on_data_block(id, a, b, data, size);
}
void entry_int_value(uint32_t id, int32_t value) { server().on_int_value(id, value); }
void entry_stop(uint32_t id) { server().on_stop(id); }
void entry_volume(uint32_t id, int32_t volume) { server().on_volume(id, volume); }
int32_t entry_start_kind1(uint32_t id, const char* a, const char* b, const char* name) {
  return server().on_start_kind1(id, a, b, name);
}
void entry_byte_block(uint32_t id, const void* data, int32_t size) { server().on_byte_block(id, data, size); }
void entry_three_strings(uint32_t id, const char* a, const char* b, const char* c) {
  server().on_three_strings(id, a, b, c);
}
int32_t entry_start_url(uint32_t id, const char* a, const char* source) {
  return server().on_start_url(id, a, source);
}
void entry_first_notice(uint32_t id) { server().on_first_notice(id); }
void entry_second_notice(uint32_t id) { server().on_second_notice(id); }
void entry_int64_value(uint32_t id, int64_t value) { server().on_int64_value(id, value); }
// The three query slots share on_query and differ only in the index passed, 0 to 2.
int64_t entry_query_first(uint32_t id) { return server().on_query(0, id); }
int64_t entry_query_second(uint32_t id) { return server().on_query(1, id); }
int64_t entry_query_third(uint32_t id) { return server().on_query(2, id); }
int32_t entry_start_kind3(uint32_t id, const char* a) { return server().on_start_kind3(id, a); }
void entry_int64_event(uint32_t id, int64_t value, int32_t extra) {
  server().on_int64_event(id, value, extra);
}
void entry_two_strings(const char* a, const char* b) { server().on_two_strings(a, b); }
void entry_one_string(const char* a) { server().on_one_string(a); }
// Answers through the out pointer with a constant and ignores the first argument; a null out is
// left alone.
void entry_setting(const void*, uint64_t* out) {
  if (out != nullptr) *out = 30;
}
void entry_log(int32_t level, const char* format, va_list args) { server().on_log(level, format, args); }
// Fills a slot of the table that needs no action, so the slot holds a callable function instead of
// null.
void entry_nothing() {}

}  // namespace

// Cuts user-info, query and fragment from a URL but keeps scheme, host, port and path. Text that
// does not parse as a URL, or has no scheme, such as a plain file name, comes back unchanged.
std::string source_for_log(const std::string& source) {
  const QUrl url(QString::fromStdString(source));
  if (!url.isValid() || url.scheme().isEmpty()) return source;
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString()
      .toStdString();
}

// The configuration is a plain C block, so it is zeroed here to give config() defined contents
// before the first init.
AirplayServer::AirplayServer() { std::memset(&config_, 0, sizeof(config_)); }

// Stops the library if it is still running when the static instance is destroyed at program exit.
AirplayServer::~AirplayServer() { uninit(); }

// Built on the first call; the language guarantees a single construction even when several threads
// arrive together.
AirplayServer& AirplayServer::instance() {
  static AirplayServer instance;
  return instance;
}

// Builds the table from scratch and touches no object state, so it can be called without an
// initialised server. Some functions serve several slots: the four session stops share entry_stop,
// and the audio format, audio packet and context slots come in pairs with one function each.
OvixAirplayCallbacks AirplayServer::make_callbacks() {
  OvixAirplayCallbacks t;
  // Zeroed first, so a slot that gets no function below is null and not garbage.
  std::memset(&t, 0, sizeof(t));
  t.isNull = entry_is_null;
  t.getContext = entry_context;
  t.onSessionStart = entry_start_kind0;
  t.onAudioFormat = entry_audio_format;
  t.onAudioPacket = entry_audio_packet;
  t.onVideoPacket = entry_video_packet;
  t.onDataBlock = entry_data_block;
  t.onIntValue = entry_int_value;
  t.onSessionStop = entry_stop;
  t.onVolume = entry_volume;
  t.onSessionStartKind1 = entry_start_kind1;
  t.onByteBlock = entry_byte_block;
  t.onThreeStrings = entry_three_strings;
  t.onAudioPacket2 = entry_audio_packet;
  t.onSessionStop2 = entry_stop;
  t.onAudioFormat2 = entry_audio_format;
  t.onSessionStartUrl = entry_start_url;
  t.onSessionStop3 = entry_stop;
  t.onFirstNotice = entry_first_notice;
  t.onSecondNotice = entry_second_notice;
  t.onInt64Value = entry_int64_value;
  t.queryFirstValue = entry_query_first;
  t.querySecondValue = entry_query_second;
  t.queryThirdValue = entry_query_third;
  t.onSessionStartKind3 = entry_start_kind3;
  t.onInt64Event = entry_int64_event;
  t.onSessionStop4 = entry_stop;
  t.onTwoStrings = entry_two_strings;
  t.onOneString = entry_one_string;
  t.getSetting = entry_setting;
  t.onLog = entry_log;
  t.getContext2 = entry_context;
  t.reserved32 = entry_nothing;
  return t;
}

// Returns false and changes nothing when already initialised; a new name, pin or target needs
// uninit first. After a failed start the server stays uninitialised and init may be tried again.
bool AirplayServer::init(const std::string& device_name, const std::string& pin,
                         const std::string& mac_address, CastProtocolCallback* target) {
  if (initialised_) return false;
  // Set before the library starts, since a callback may come in before InitOvixAirplay returns and
  // needs its target.
  target_ = target;
  config_.setting1 = 30;
  config_.setting2 = 54;
  config_.setting3 = 1;
  config_.setting4 = 0;
  config_.setting5 = 0;
  config_.setting6 = 7002;
  config_.setting7 = 7102;
  config_.setting8 = 7202;
  config_.setting9 = 1;
  // The name, pin and address go into fixed-size fields, so each copy is given the size of its
  // field as the limit.
  common::copy_utf8_field(config_.deviceName, sizeof(config_.deviceName), device_name);
  common::copy_utf8_field(config_.pin, sizeof(config_.pin), pin);
  common::copy_utf8_field(config_.macAddress, sizeof(config_.macAddress), mac_address);
  config_.callbacks = make_callbacks();
  const int32_t result = InitOvixAirplay(&config_);
  if (result != 0) {
    common::log_at(logger(), LogLevel::Error, "Init airplay sdk failed. %d", result);
    // Forgets the target after a failure, because uninit returns early on an uninitialised server
    // and would not clear it.
    target_ = nullptr;
    return false;
  }
  common::log_info(logger(), "init success");
  initialised_ = true;
  return true;
}

// Does nothing unless init succeeded, so repeated calls are harmless. The library is stopped
// before the target is cleared, so callbacks made during the stop still find it.
void AirplayServer::uninit() {
  if (!initialised_) return;
  UninitOvixAirplay();
  initialised_ = false;
  target_ = nullptr;
}

// Every forwarding method gets its target here, so a callback without one leaves an error line
// instead of dereferencing null.
CastProtocolCallback* AirplayServer::checked_target() {
  if (target_ == nullptr) common::log_error(logger(), "callback is null");
  return target_;
}

// Formats the library's message into a stack buffer and logs it at a matching level. Levels 0, 1
// and 3 become Trace, Debug and Warn; any other value, 2 as well as 4, stays Info.
void AirplayServer::on_log(int level, const char* format, va_list args) {
  if (format == nullptr) return;
  char line[kLogLineSize];
  // Cuts longer messages to 2047 characters plus the terminator. It also uses up args, which must
  // not be read again afterwards.
  std::vsnprintf(line, sizeof(line), format, args);
  LogLevel to = LogLevel::Info;
  if (level == 0) to = LogLevel::Trace;
  if (level == 1) to = LogLevel::Debug;
  if (level == 3) to = LogLevel::Warn;
  // Passed as an argument to "%s", so a percent sign in the finished line is not taken for a
  // format again.
  common::log_at(logger(), to, "%s", static_cast<const char*>(line));
}

// Common path of the four session kinds; arguments a kind lacks come in as null and reach the
// target as empty strings. The target's bool is turned round for the library: true becomes 0,
// false becomes 1.
int32_t AirplayServer::start_session(int kind, uint32_t id, const char* a, const char* b,
                                     const char* sender_name, const char* source) {
  CastProtocolCallback* target = checked_target();
  if (target == nullptr) return -1;
  return target->on_session_start(CastProtocol::Airplay, kind, id, text(a), text(b), text(sender_name),
                                  text(source))
             ? 0
             : 1;
}

int32_t AirplayServer::on_start_kind0(uint32_t id, const char* a, const char* b, const char* sender_name) {
  return start_session(0, id, a, b, sender_name, nullptr);
}

int32_t AirplayServer::on_start_kind1(uint32_t id, const char* a, const char* b, const char* sender_name) {
  return start_session(1, id, a, b, sender_name, nullptr);
}

int32_t AirplayServer::on_start_url(uint32_t id, const char* a, const char* source) {
  // The source goes on unchanged; only the logged form drops credentials and query.
  common::log_at(logger(), LogLevel::Info, "url session %u: %s", id, source_for_log(text(source)));
  return start_session(2, id, a, nullptr, nullptr, source);
}

int32_t AirplayServer::on_start_kind3(uint32_t id, const char* a) {
  return start_session(3, id, a, nullptr, nullptr, nullptr);
}

void AirplayServer::on_stop(uint32_t id) {
  if (auto* target = checked_target()) target->on_session_stop(id);
}

// Ends in the target's on_audio_data, which despite its name gets the three format numbers and no
// samples.
void AirplayServer::on_audio_format(uint32_t id, int32_t a, int32_t b, int32_t c) {
  if (auto* target = checked_target()) target->on_audio_data(id, a, b, c);
}

// Returns the target's result, -1 without a target, or 0 for a negative size.
int32_t AirplayServer::on_audio_packet(uint32_t id, const void* data, int32_t size, int64_t pts) {
  auto* target = checked_target();
  if (target == nullptr) return -1;
  // Must come before the cast: as a size_t, -1 would become the largest possible length.
  if (size < 0) return 0;
  return target->on_audio_packet(id, data, static_cast<size_t>(size), pts);
}

int32_t AirplayServer::on_video_packet(uint32_t id, const void* data, int32_t size, int64_t pts) {
  auto* target = checked_target();
  if (target == nullptr) return -1;
  if (size < 0) return 0;
  return target->on_video_packet(id, data, static_cast<size_t>(size), pts);
}

// Here size stays signed and goes on unchecked, so the target sees a negative value as it came.
void AirplayServer::on_data_block(uint32_t id, int32_t a, int32_t b, const void* data, int32_t size) {
  if (auto* target = checked_target()) target->on_data_block(id, a, b, data, size);
}

void AirplayServer::on_int_value(uint32_t id, int32_t value) {
  if (auto* target = checked_target()) target->on_int_value(id, value);
}

void AirplayServer::on_volume(uint32_t id, int32_t volume) {
  if (auto* target = checked_target()) target->on_volume(id, volume);
}

void AirplayServer::on_byte_block(uint32_t id, const void* data, int32_t size) {
  if (auto* target = checked_target()) target->on_byte_block(id, data, size);
}

void AirplayServer::on_three_strings(uint32_t id, const char* a, const char* b, const char* c) {
  if (auto* target = checked_target()) target->on_three_strings(id, text(a), text(b), text(c));
}

void AirplayServer::on_first_notice(uint32_t id) {
  if (auto* target = checked_target()) target->on_first_notice(id);
}

void AirplayServer::on_second_notice(uint32_t id) {
  if (auto* target = checked_target()) target->on_second_notice(id);
}

void AirplayServer::on_int64_value(uint32_t id, int64_t value) {
  if (auto* target = checked_target()) target->on_int64_value(id, value);
}

// Any index other than 0 and 1 ends at the third query. Without a target the answer is -1.
int64_t AirplayServer::on_query(int which, uint32_t id) {
  auto* target = checked_target();
  if (target == nullptr) return -1;
  if (which == 0) return target->query_first_value(id);
  if (which == 1) return target->query_second_value(id);
  return target->query_third_value(id);
}

void AirplayServer::on_int64_event(uint32_t id, int64_t value, int32_t extra) {
  if (auto* target = checked_target()) target->on_int64_event(id, value, extra);
}

void AirplayServer::on_two_strings(const char* a, const char* b) {
  if (auto* target = checked_target()) target->on_two_strings(text(a), text(b));
}

void AirplayServer::on_one_string(const char* a) {
  if (auto* target = checked_target()) target->on_one_string(text(a));
}

}  // namespace ovix_receivers::network::cast_protocol
