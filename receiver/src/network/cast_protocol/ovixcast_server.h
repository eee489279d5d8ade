#pragma once
// The binding to the cast engine ovixcast: fills the engine's configuration record, starts and
// stops the engine and turns its callbacks into CastProtocolCallback calls.
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/cast_protocol/cast_protocol_callback.h"
#include "ovixcast.h"

namespace ovix_receivers::network::cast_protocol {

class OvixcastServer {
 public:
  static constexpr int32_t kTraceLevel = 5;
  static constexpr int32_t kListenPort = 8188;
  static constexpr uint32_t kFlags = 3;  // discoverable, key frame after loss
  // From this many missed heartbeat ticks on the program ends the cast.
  static constexpr uint32_t kHeartbeatLossLimit = 16;

  static OvixcastServer& instance();

  bool init(const std::string& device_name, const std::string& pin, CastProtocolCallback* target);
  void uninit();
  bool is_initialized() const { return initialised_; }
  const OvixCastConfig& config() const { return config_; }

  static OvixCastCallbacks make_callbacks();
  static OvixCastTraceCallback trace_callback();

  void on_trace(const char* line);
  bool on_session_start(uint32_t player_id, const OvixCastSessionInfo* info);
  int on_audio_packet(uint32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts_us);
  int on_video_packet(uint32_t player_id, const uint8_t* data, uint32_t size, uint64_t pts_us);
  void on_session_stop(uint32_t player_id);
  void on_cursor_position(uint32_t player_id, uint16_t x, uint16_t y);
  void on_cursor_image(uint32_t player_id, const uint8_t* png, uint32_t size);
  void on_cursor_hide(uint32_t player_id);
  int32_t on_heartbeat_lost(uint32_t player_id, uint32_t loss_count);
  void on_heartbeat_restored(uint32_t player_id);

  ~OvixcastServer();
  OvixcastServer(const OvixcastServer&) = delete;
  OvixcastServer& operator=(const OvixcastServer&) = delete;

 private:
  OvixcastServer();
  CastProtocolCallback* checked_target();

  // The engine keeps the address of config_.callbacks while it runs: this object never moves.
  OvixCastConfig config_;
  bool initialised_ = false;
  CastProtocolCallback* target_ = nullptr;
};

}  // namespace ovix_receivers::network::cast_protocol
