/*
 * Stands in for real playback: calls become lines of text in events_, and players_ holds what was
 * created under each id. The public methods take lock_ and then append through record(), so the
 * lines follow the order in which callers got the lock. Creating and destroying a single player
 * also emits a signal once the lock is released. Pushed media is only counted by size, never read.
 */
#include "media/player_manager.h"

namespace ovix_receivers::media {

PlayerManager::PlayerManager(QObject* parent) : QObject(parent) {
  // A queued connection finds its argument types by name, so this text has to match the way the
  // created signal spells its parameter.
  qRegisterMetaType<ovix_receivers::media::PlayerType>("ovix_receivers::media::PlayerType");
}

// Takes no lock itself: the caller must already hold lock_, and locking again here would deadlock
// because std::mutex is not recursive.
void PlayerManager::record(std::string event) { events_.push_back(std::move(event)); }

bool PlayerManager::create_player(PlayerParams&& params, const QString& sender_name) {
  // The id and type are copied out first because params is moved into the map below, while the
  // signals still need both afterwards.
  const uint32_t id = params.id;
  const PlayerType type = params.type;
  bool replaced = false;
  bool created = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An old player under this id goes before the failure flag is looked at. With player 7 present
    // and a failure armed, the lines are "destroy 7" then "create_failed 7", and only the
    // destroyed signal follows.
    replaced = players_.erase(id) != 0;
    if (replaced) record("destroy " + std::to_string(id));
    created = !fail_next_create_;
    // The armed failure applies to one call, so the next create succeeds again.
    fail_next_create_ = false;
    if (created) {
      record("create " + std::to_string(id));
      players_[id] = FakePlayer{std::move(params), sender_name};
    } else {
      record("create_failed " + std::to_string(id));
    }
  }
  // Emitted outside the lock because a directly connected slot runs right here and may call
  // has_player() or another locking method. A replaced id is announced as destroyed before it is
  // announced as created.
  if (replaced) emit sig_player_ui_destroyed(id);
  if (created) emit sig_player_ui_created(id, sender_name, type);
  return created;
}

void PlayerManager::destroy_player(uint32_t id) {
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown id leaves neither a line nor a signal, so destroying twice shows up once.
    found = players_.erase(id) != 0;
    if (found) record("destroy " + std::to_string(id));
  }
  if (found) emit sig_player_ui_destroyed(id);
}

// Emits no destroyed signals, unlike destroy_player. The lines come in ascending id order, as the
// map is sorted, and "clear" is written even when there were no players.
void PlayerManager::clear_players() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& entry : players_) record("destroy " + std::to_string(entry.first));
  players_.clear();
  record("clear");
}

int PlayerManager::push_audio_data(uint32_t id, const void*, size_t size, int64_t) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = players_.find(id);
  // Data for an unknown id is refused with 0 and leaves no line; a known player always takes the
  // full size.
  if (it == players_.end()) return 0;
  it->second.audio_bytes += size;
  record("audio " + std::to_string(id) + " " + std::to_string(size));
  return static_cast<int>(size);
}

int PlayerManager::push_video_data(uint32_t id, const void*, size_t size, int64_t) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = players_.find(id);
  if (it == players_.end()) return 0;
  // Video adds to the byte count without writing a line, so tests check it through video_bytes()
  // and not through events().
  it->second.video_bytes += size;
  return static_cast<int>(size);
}

int64_t PlayerManager::query_value(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  record("query " + std::to_string(id));
  return 0;
}

void PlayerManager::forward_session_notice(uint32_t id, int64_t value, int extra) {
  std::lock_guard<std::mutex> guard(lock_);
  record("notice64e " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(extra));
}
void PlayerManager::forward_session_notice(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  record("notice " + std::to_string(id));
}
void PlayerManager::forward_session_notice(uint32_t id, int64_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  record("notice64 " + std::to_string(id) + " " + std::to_string(value));
}
void PlayerManager::forward_session_notice(uint32_t id, int a, int b, int c) {
  std::lock_guard<std::mutex> guard(lock_);
  record("audio_format " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
         std::to_string(c));
}
void PlayerManager::forward_session_notice(uint32_t id, int a, int b, const void*, int size) {
  std::lock_guard<std::mutex> guard(lock_);
  record("data_block " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
         std::to_string(size));
}
// The argument's type picks the overload: an int 1 for id 7 gives "int 7 1", while the same value
// as int64_t gives "notice64 7 1".
void PlayerManager::forward_session_notice(uint32_t id, int value) {
  std::lock_guard<std::mutex> guard(lock_);
  record("int " + std::to_string(id) + " " + std::to_string(value));
}
void PlayerManager::set_volume(uint32_t id, int volume) {
  std::lock_guard<std::mutex> guard(lock_);
  record("volume " + std::to_string(id) + " " + std::to_string(volume));
}
void PlayerManager::set_cursor_image(uint32_t id, const void*, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  record("cursor_image " + std::to_string(id) + " " + std::to_string(size));
}
void PlayerManager::set_cursor_position(uint32_t id, int x, int y) {
  std::lock_guard<std::mutex> guard(lock_);
  record("cursor_position " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
}
void PlayerManager::hide_cursor(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  record("cursor_hide " + std::to_string(id));
}

}  // namespace ovix_receivers::media
