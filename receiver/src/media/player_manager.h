#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "media/player_params.h"
#include "media/player_type.h"

namespace ovix_receivers::media {

class Player;

namespace output {
class IVideoRander;
}

// The players of all running casts by id; the only way the program reaches a player.
// Media pushes share the lock; creation, destruction and control run alone. A player starts
// outside the lock: while it starts, a second creation of its id is refused and a destruction
// is carried out by the creation once the start is over (after its created signal).
class PlayerManager : public QObject {
  Q_OBJECT

 public:
  explicit PlayerManager(QObject* parent = nullptr);
  ~PlayerManager() override;

  // False when the player did not start, when another one of the id is still starting (then
  // nothing changes), or when it was destroyed while it started (closed after its created
  // signal).
  bool create_player(PlayerParams&& params, const QString& sender_name);
  void destroy_player(uint32_t id);
  void clear_players();

  // For tests: starts each new player in place of Player::init, to hold a start or make it
  // fail (empty: Player::init).
  void set_player_start(std::function<bool(Player&)> start);

  int push_audio_data(uint32_t id, const void* data, size_t size, int64_t pts);
  int push_video_data(uint32_t id, const void* data, size_t size, int64_t pts);
  int64_t query_value(uint32_t id);

  // Session notices of the protocol libraries, forwarded to the player.
  void forward_session_notice(uint32_t id, int64_t event, int value);                  // 64-bit event
  void forward_session_notice(uint32_t id);                                            // plain notice
  void forward_session_notice(uint32_t id, int64_t value);                             // 64-bit value
  void forward_session_notice(uint32_t id, int a, int b, int c);                       // audio format info
  void forward_session_notice(uint32_t id, int a, int b, const void* data, int size);  // data block
  void forward_session_notice(uint32_t id, int value);                                 // integer value

  void set_volume(uint32_t id, int volume);
  void set_cursor_image(uint32_t id, const void* png, size_t size);
  void set_cursor_position(uint32_t id, int x, int y);
  void hide_cursor(uint32_t id);
  bool set_renderer(uint32_t id, output::IVideoRander* renderer);

  bool has_player(uint32_t id) const;

 signals:
  void sig_player_ui_created(uint32_t player_id, QString sender_name, ovix_receivers::media::PlayerType type);
  void sig_player_ui_destroyed(uint32_t player_id);

 private:
  template <typename Lock, typename Fn>
  auto with_player(uint32_t id, Fn&& fn, decltype(fn(std::declval<Player&>())) missing)
      -> decltype(fn(std::declval<Player&>()));
  template <typename Lock, typename Fn>
  void with_player(uint32_t id, Fn&& fn);

  mutable std::shared_mutex lock_;
  std::unordered_map<uint32_t, std::shared_ptr<Player>> players_;
  // Ids whose player is starting, each with whether a destruction came meanwhile.
  std::unordered_map<uint32_t, bool> starting_;
  std::function<bool(Player&)> start_;
};

}  // namespace ovix_receivers::media
