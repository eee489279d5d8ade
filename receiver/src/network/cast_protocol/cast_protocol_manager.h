#pragma once
// The one place where casts enter the program: starts both protocol bindings, admits at most
// one active cast (with takeover mode the newest replaces the oldest), builds the player
// parameters and routes media, cursor and notices to the player manager.
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/player_manager.h"
#include "media/player_params.h"
#include "network/cast_protocol/cast_protocol.h"
#include "network/cast_protocol/cast_protocol_callback.h"

namespace ovix_receivers::network::cast_protocol {

class CastProtocolManager : public QObject, public CastProtocolCallback {
  Q_OBJECT

 public:
  explicit CastProtocolManager(media::PlayerManager* player_manager);
  ~CastProtocolManager() override;

  bool init(const QString& device_name, const QString& pin, const QString& mac_address);
  void uninit();
  bool is_initialized() const;
  void kickout(CastProtocol protocol, uint32_t id);
  media::PlayerParams make_player_params(CastProtocol protocol, int kind, uint32_t id,
                                         const std::string& source);

  // Copies of the active casts, oldest first.
  std::vector<ActiveSession> active_sessions() const;

  bool on_session_start(CastProtocol protocol, int kind, uint32_t id, std::string a, std::string b,
                        std::string sender_name, std::string source) override;
  void on_session_stop(uint32_t id) override;
  void on_audio_data(uint32_t id, int a, int b, int c) override;
  void on_data_block(uint32_t id, int a, int b, const void* data, int size) override;
  int on_audio_packet(uint32_t id, const void* data, size_t size, int64_t pts) override;
  int on_video_packet(uint32_t id, const void* data, size_t size, int64_t pts) override;
  void on_int64_event(uint32_t id, int64_t value, int extra) override;
  void on_three_strings(uint32_t id, std::string a, std::string b, std::string c) override;
  void on_byte_block(uint32_t id, const void* data, int size) override;
  void on_first_notice(uint32_t id) override;
  void on_second_notice(uint32_t id) override;
  void on_int64_value(uint32_t id, int64_t value) override;
  void on_volume(uint32_t id, int volume) override;
  void on_int_value(uint32_t id, int value) override;
  int64_t query_first_value(uint32_t id) override;
  int64_t query_second_value(uint32_t id) override;
  int64_t query_third_value(uint32_t id) override;
  void on_cursor_position(uint32_t id, int x, int y) override;
  void on_cursor_image(uint32_t id, const void* png, size_t size) override;
  void on_cursor_hide(uint32_t id) override;
  void on_two_strings(std::string a, std::string b) override;
  void on_one_string(std::string a) override;

 public slots:
  void slot_all_kickout();

 private:
  // An engine cast whose video codec is not known yet; its player starts as H.264 and is made
  // again for H.265 when the first parameter sets say so.
  struct PendingCodec {
    int kind = 0;
    std::string source;
    QString sender_name;
  };
  void reconfigure_for_h265(uint32_t id, const PendingCodec& pending);
  void forget_session(uint32_t id);
  void forget_pending_codec(uint32_t id);

  mutable std::mutex mutex_;
  std::vector<ActiveSession> sessions_;
  bool initialised_ = false;
  media::PlayerManager* player_manager_;

  std::mutex codec_mutex_;
  std::map<uint32_t, PendingCodec> pending_codec_;
};

}  // namespace ovix_receivers::network::cast_protocol
