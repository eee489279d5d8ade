/*
 * Defines the calls through which a protocol binding hands a cast to its receiver. A cast begins
 * with on_session_start, whose id then keys the media, cursor, notice and query calls until
 * on_session_stop. After a false answer CastProtocolManager lists no session for that start. The
 * last two string calls carry no id, so they belong to no particular cast.
 */
#pragma once
// What both protocol bindings report to the cast protocol manager. Called on the libraries'
// threads (the engine's reactor thread, the AirPlay library's threads), never on the GUI thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/cast_protocol/cast_protocol.h"

namespace ovix_receivers::network::cast_protocol {

class CastProtocolCallback {
 public:
  virtual ~CastProtocolCallback() = default;

  // True admits the cast.
  virtual bool on_session_start(CastProtocol protocol, int kind, uint32_t id, std::string a, std::string b,
                                std::string sender_name, std::string source) = 0;
  // May name a cast the receiver has already removed, for example after a takeover, so an unknown
  // id must be harmless.
  virtual void on_session_stop(uint32_t id) = 0;
  virtual void on_audio_data(uint32_t id, int a, int b, int c) = 0;
  virtual void on_data_block(uint32_t id, int a, int b, const void* data, int size) = 0;
  // The int result goes back to the binding; OvixcastServer passes it on unchanged and uses -1
  // when it has no target.
  virtual int on_audio_packet(uint32_t id, const void* data, size_t size, int64_t pts) = 0;
  virtual int on_video_packet(uint32_t id, const void* data, size_t size, int64_t pts) = 0;
  virtual void on_int64_event(uint32_t id, int64_t value, int extra) = 0;
  virtual void on_three_strings(uint32_t id, std::string a, std::string b, std::string c) = 0;
  virtual void on_byte_block(uint32_t id, const void* data, int size) = 0;
  virtual void on_first_notice(uint32_t id) = 0;
  virtual void on_second_notice(uint32_t id) = 0;
  virtual void on_int64_value(uint32_t id, int64_t value) = 0;
  virtual void on_volume(uint32_t id, int volume) = 0;
  virtual void on_int_value(uint32_t id, int value) = 0;
  virtual int64_t query_first_value(uint32_t id) = 0;
  virtual int64_t query_second_value(uint32_t id) = 0;
  virtual int64_t query_third_value(uint32_t id) = 0;
  virtual void on_cursor_position(uint32_t id, int x, int y) = 0;
  virtual void on_cursor_image(uint32_t id, const void* png, size_t size) = 0;
  virtual void on_cursor_hide(uint32_t id) = 0;
  virtual void on_two_strings(std::string a, std::string b) = 0;
  virtual void on_one_string(std::string a) = 0;
};

}  // namespace ovix_receivers::network::cast_protocol
