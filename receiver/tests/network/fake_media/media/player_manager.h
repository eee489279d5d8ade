/*
 * Declares a player manager that keeps its players in memory and lets a test look at them
 * afterwards. A test can arm a failure, drive the interface from any thread, then read back the
 * lines, parameters, names and byte counts. Every reader returns a copy taken under the same lock
 * the writers use, so results stay valid while other threads go on calling.
 */
#pragma once
// Test double of the player manager: the interface the cast protocol manager calls, recording
// every call and holding a "player" per id.
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/player.h"

namespace ovix_receivers::media {

class PlayerManager : public QObject {
  Q_OBJECT

 public:
  explicit PlayerManager(QObject* parent = nullptr);

  // params is moved from only when creation succeeds; after a false return the caller's record is
  // untouched.
  bool create_player(PlayerParams&& params, const QString& sender_name);
  void destroy_player(uint32_t id);
  void clear_players();
  int push_audio_data(uint32_t id, const void* data, size_t size, int64_t pts);
  int push_video_data(uint32_t id, const void* data, size_t size, int64_t pts);
  int64_t query_value(uint32_t id);
  void forward_session_notice(uint32_t id, int64_t value, int extra);
  void forward_session_notice(uint32_t id);
  void forward_session_notice(uint32_t id, int64_t value);
  void forward_session_notice(uint32_t id, int a, int b, int c);
  void forward_session_notice(uint32_t id, int a, int b, const void* data, int size);
  void forward_session_notice(uint32_t id, int value);
  void set_volume(uint32_t id, int volume);
  void set_cursor_image(uint32_t id, const void* png, size_t size);
  void set_cursor_position(uint32_t id, int x, int y);
  void hide_cursor(uint32_t id);

  // Test controls and records.
  void fail_next_create() {
    // Stays armed until the next create_player call, whatever its id.
    std::lock_guard<std::mutex> guard(lock_);
    fail_next_create_ = true;
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  bool has_player(uint32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    return players_.count(id) != 0;
  }
  PlayerParams params(uint32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = players_.find(id);
    // An unknown id yields a default record, with id 0 and type Stream, so use has_player() to
    // tell a missing player from a real one.
    return it == players_.end() ? PlayerParams() : it->second.params;
  }
  QString sender_name(uint32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = players_.find(id);
    return it == players_.end() ? QString() : it->second.sender_name;
  }
  size_t video_bytes(uint32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = players_.find(id);
    // The 0 for an unknown id looks the same as that of a player that has received no video yet.
    return it == players_.end() ? 0 : it->second.video_bytes;
  }
  // Drops the lines only; players, their byte counts and an armed failure remain.
  void clear_events() {
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
  }

 signals:
  // The type is written with its full namespace because Qt's meta-object data keeps this spelling,
  // and the name registered in the constructor must equal it.
  void sig_player_ui_created(uint32_t player_id, QString sender_name, ovix_receivers::media::PlayerType type);
  void sig_player_ui_destroyed(uint32_t player_id);

 private:
  struct FakePlayer {
    PlayerParams params;
    QString sender_name;
    size_t video_bytes = 0;
    size_t audio_bytes = 0;
  };
  void record(std::string event);

  // Mutable so that the const readers can lock it. It guards the three members below.
  mutable std::mutex lock_;
  std::map<uint32_t, FakePlayer> players_;
  std::vector<std::string> events_;
  bool fail_next_create_ = false;
};

}  // namespace ovix_receivers::media
