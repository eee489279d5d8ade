/*
 * Declares the single server object that stands between the library's C callbacks and one target.
 * A successful init opens the working period and uninit ends it; in between, the library drives
 * the object through the public on_ methods. They are public because free functions, not members,
 * fill the callback table. The configuration and the target live in the object, which cannot be
 * copied, so every callback meets the same state.
 */
#pragma once
// The binding to the AirPlay receiver library: fills its configuration block, starts and
// stops it and turns its 33 callbacks into CastProtocolCallback calls.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/cast_protocol/cast_protocol_callback.h"
#include "ovix_airplay_lib.h"

namespace ovix_receivers::network::cast_protocol {

class AirplayServer {
 public:
  // Size in bytes of the buffer for one library log line, terminator included.
  static constexpr size_t kLogLineSize = 2048;

  static AirplayServer& instance();

  // True only when the library started; false also when it is already running, which leaves the
  // first target in place.
  bool init(const std::string& device_name, const std::string& pin, const std::string& mac_address,
            CastProtocolCallback* target);
  void uninit();
  bool is_initialized() const { return initialised_; }
  // Refers to the live block, which keeps its last values after uninit or a failed init.
  const OvixAirplayConfig& config() const { return config_; }

  static OvixAirplayCallbacks make_callbacks();

  void on_log(int level, const char* format, va_list args);
  // Session starts return 0 when admitted, 1 when refused, -1 without a target.
  int32_t on_start_kind0(uint32_t id, const char* a, const char* b, const char* sender_name);
  int32_t on_start_kind1(uint32_t id, const char* a, const char* b, const char* sender_name);
  int32_t on_start_url(uint32_t id, const char* a, const char* source);
  int32_t on_start_kind3(uint32_t id, const char* a);
  // Serves all session kinds; the id alone names the session.
  void on_stop(uint32_t id);
  void on_audio_format(uint32_t id, int32_t a, int32_t b, int32_t c);
  int32_t on_audio_packet(uint32_t id, const void* data, int32_t size, int64_t pts);
  int32_t on_video_packet(uint32_t id, const void* data, int32_t size, int64_t pts);
  void on_data_block(uint32_t id, int32_t a, int32_t b, const void* data, int32_t size);
  void on_int_value(uint32_t id, int32_t value);
  void on_volume(uint32_t id, int32_t volume);
  void on_byte_block(uint32_t id, const void* data, int32_t size);
  void on_three_strings(uint32_t id, const char* a, const char* b, const char* c);
  void on_first_notice(uint32_t id);
  void on_second_notice(uint32_t id);
  void on_int64_value(uint32_t id, int64_t value);
  // which selects the query: 0 first, 1 second, anything else third.
  int64_t on_query(int which, uint32_t id);
  void on_int64_event(uint32_t id, int64_t value, int32_t extra);
  void on_two_strings(const char* a, const char* b);
  void on_one_string(const char* a);

  ~AirplayServer();
  AirplayServer(const AirplayServer&) = delete;
  AirplayServer& operator=(const AirplayServer&) = delete;

 private:
  // Private, so instance() is the only way to get a server.
  AirplayServer();
  CastProtocolCallback* checked_target();
  int32_t start_session(int kind, uint32_t id, const char* a, const char* b, const char* sender_name,
                        const char* source);

  OvixAirplayConfig config_;
  bool initialised_ = false;
  // Borrowed, not owned: it must outlive the period from init to uninit. Null outside that period.
  CastProtocolCallback* target_ = nullptr;
};

// The source text as it may be logged: without user-info and query of a URL.
std::string source_for_log(const std::string& source);

}  // namespace ovix_receivers::network::cast_protocol
