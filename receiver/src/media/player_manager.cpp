/*
 * Keeps players in a map by id and carries calls for an id to its player. Pushes, queries and
 * control calls go through with_player, which holds the lock during the call, so a player cannot
 * be removed in the middle of one. Creation and destruction change the map under the lock but
 * start players, close them and emit signals outside it. starting_ ties the two together: an id
 * stays there until its creation has failed or sent its created signal, and a destruction in that
 * time only marks it.
 */
#include "media/player_manager.h"

#include <mutex>
#include <vector>

#include "common/log_helpers.h"
#include "media/player.h"

namespace ovix_receivers::media {

namespace {
constexpr const char* kCategory = "PlayerManager";
using Shared = std::shared_lock<std::shared_mutex>;
using Exclusive = std::unique_lock<std::shared_mutex>;
}  // namespace

PlayerManager::PlayerManager(QObject* parent) : QObject(parent) {
  // Qt needs these types registered by name to queue the signals' arguments for a listener in
  // another thread.
  qRegisterMetaType<PlayerType>("ovix_receivers::media::PlayerType");
  qRegisterMetaType<uint32_t>("uint32_t");
}

PlayerManager::~PlayerManager() {
  clear_players();
  log_at(kCategory, common::LogLevel::Info, "~PlayerManager");
}

// Looks a player up under the lock and calls it while the lock is held; the lock is
// released on every path by its guard.
template <typename Lock, typename Fn>
auto PlayerManager::with_player(uint32_t id, Fn&& fn, decltype(fn(std::declval<Player&>())) missing)
    -> decltype(fn(std::declval<Player&>())) {
  // The guard lasts until fn returns. The mutex is not recursive, so fn must not lead back into a
  // manager method that locks it.
  Lock lock(lock_);
  auto it = players_.find(id);
  if (it == players_.end()) return missing;
  return fn(*it->second);
}

// The form for calls without a result: an unknown id is ignored silently, so a late notice for a
// player already gone does nothing.
template <typename Lock, typename Fn>
void PlayerManager::with_player(uint32_t id, Fn&& fn) {
  Lock lock(lock_);
  auto it = players_.find(id);
  if (it != players_.end()) fn(*it->second);
}

// Takes the lock three times: to reserve the id and take out a predecessor, to publish the new
// player, and to release the id. If id 7 is destroyed while it starts, its player never enters the
// map, yet the created and destroyed signals both go out, in that order, and the result is false.
bool PlayerManager::create_player(PlayerParams&& params, const QString& sender_name) {
  // Read before params is moved into the player, since the map and the signals need them later.
  const uint32_t id = params.id;
  const PlayerType type = params.type;
  std::shared_ptr<Player> replaced;
  std::function<bool(Player&)> start;
  {
    Exclusive lock(lock_);
    // emplace leaves an existing entry as it is, so a refused creation does not wipe a destruction
    // mark already set.
    if (!starting_.emplace(id, false).second) {
      lock.unlock();
      log_at(kCategory, common::LogLevel::Warn, "Player creation refused, another one is starting: id=%u",
             id);
      return false;
    }
    // Copied under the lock, so set_player_start may replace start_ while this start runs.
    start = start_;
    auto it = players_.find(id);
    if (it != players_.end()) {
      replaced = std::move(it->second);
      players_.erase(it);
    }
  }
  // Started outside the lock: the GUI thread's set_renderer and the pushes of other casts
  // must not wait for a player's threads and audio device. The id is not in the map
  // meanwhile, so nothing reaches this player before it is ready.
  auto player = std::make_shared<Player>(std::move(params));
  const bool ok = start ? start(*player) : player->init();
  {
    Exclusive lock(lock_);
    // A failed start frees the id at once. No created signal was sent, so a mark set meanwhile has
    // nothing to report.
    if (!ok) {
      starting_.erase(id);
    } else if (!starting_.at(id)) {
      players_[id] = player;
    }
  }
  // The predecessor is closed even when the new start failed. Its destroyed signal must precede
  // the new created signal: both carry the same id, and the other order would read as the end of
  // the new player.
  if (replaced) {
    replaced->close();
    emit sig_player_ui_destroyed(id);
    replaced.reset();
  }
  if (!ok) {
    log_at(kCategory, common::LogLevel::Error, "Player creation failed: id=%u", id);
    return false;
  }
  log_at(kCategory, common::LogLevel::Info, "Player created: id=%u", id);
  emit sig_player_ui_created(id, sender_name, type);
  // The id stays starting until the created signal is out, so that a destruction meanwhile
  // comes to listeners after it.
  bool destroyed = false;
  {
    Exclusive lock(lock_);
    // The entry is still there, because only the creation that added it erases it.
    auto it = starting_.find(id);
    destroyed = it->second;
    starting_.erase(it);
    // Removes the player if the mark came after it was published; otherwise the id is not in the
    // map and this does nothing.
    if (destroyed) players_.erase(id);
  }
  if (!destroyed) return true;
  log_at(kCategory, common::LogLevel::Info, "destroy_player : id=%u", id);
  player->close();
  emit sig_player_ui_destroyed(id);
  return false;
}

void PlayerManager::destroy_player(uint32_t id) {
  std::shared_ptr<Player> player;
  {
    Exclusive lock(lock_);
    auto starting = starting_.find(id);
    if (starting != starting_.end()) {
      starting->second = true;
      lock.unlock();
      log_at(kCategory, common::LogLevel::Info, "destroy_player : id=%u is starting, closed once started",
             id);
      return;
    }
    auto it = players_.find(id);
    if (it == players_.end()) return;
    player = std::move(it->second);
    players_.erase(it);
  }
  log_at(kCategory, common::LogLevel::Info, "destroy_player : id=%u", id);
  // Closed and reported after unlocking, so a directly connected listener can call the manager
  // without a deadlock.
  player->close();
  emit sig_player_ui_destroyed(id);
}

void PlayerManager::clear_players() {
  std::vector<std::shared_ptr<Player>> players;
  {
    Exclusive lock(lock_);
    players.reserve(players_.size());
    for (auto it = players_.begin(); it != players_.end();) {
      // A player still sending its created signal is closed by its creation.
      if (starting_.count(it->first) != 0) {
        ++it;
        continue;
      }
      players.push_back(std::move(it->second));
      it = players_.erase(it);
    }
    // Leaves the closing of these players to their own create_player calls, which check the mark
    // last.
    for (auto& entry : starting_) entry.second = true;
  }
  for (const auto& player : players) {
    player->close();
    emit sig_player_ui_destroyed(player->id());
  }
  log_at(kCategory, common::LogLevel::Info, "clear_players");
}

void PlayerManager::set_player_start(std::function<bool(Player&)> start) {
  Exclusive lock(lock_);
  start_ = std::move(start);
}

// False while the id is still starting, but already true shortly before the created signal.
bool PlayerManager::has_player(uint32_t id) const {
  Shared lock(lock_);
  return players_.count(id) != 0;
}

// Returns 0 when the id has no player, also while it starts. Under the shared lock, audio and
// video pushes can reach one player at the same time.
int PlayerManager::push_audio_data(uint32_t id, const void* data, size_t size, int64_t pts) {
  return with_player<Shared>(
      id, [&](Player& p) { return p.push_audio_data(data, size, pts); }, 0);
}

int PlayerManager::push_video_data(uint32_t id, const void* data, size_t size, int64_t pts) {
  return with_player<Shared>(
      id, [&](Player& p) { return p.push_video_data(data, size, pts); }, 0);
}

int64_t PlayerManager::query_value(uint32_t id) {
  return with_player<Shared>(
      id, [](Player& p) { return p.query_value(); }, int64_t{0});
}

// Shares the lock, unlike the other notices, so it can run alongside media pushes.
void PlayerManager::forward_session_notice(uint32_t id, int64_t event, int value) {
  with_player<Shared>(id, [&](Player& p) { p.on_int64_event(event, value); });
}

void PlayerManager::forward_session_notice(uint32_t id) {
  with_player<Exclusive>(id, [](Player& p) { p.on_plain_notice(); });
}

void PlayerManager::forward_session_notice(uint32_t id, int64_t value) {
  with_player<Exclusive>(id, [&](Player& p) { p.on_int64_value(value); });
}

void PlayerManager::forward_session_notice(uint32_t id, int a, int b, int c) {
  with_player<Exclusive>(id, [&](Player& p) { p.on_audio_format_info(a, b, c); });
}

void PlayerManager::forward_session_notice(uint32_t id, int a, int b, const void* data, int size) {
  with_player<Exclusive>(id, [&](Player& p) { p.on_data_block(a, b, data, size); });
}

void PlayerManager::forward_session_notice(uint32_t id, int value) {
  with_player<Exclusive>(id, [&](Player& p) { p.on_int_value(value); });
}

void PlayerManager::set_volume(uint32_t id, int volume) {
  with_player<Exclusive>(id, [&](Player& p) { p.set_volume(volume); });
}

void PlayerManager::set_cursor_image(uint32_t id, const void* png, size_t size) {
  with_player<Exclusive>(id, [&](Player& p) { p.set_cursor_image(png, size); });
}

// The casts wrap instead of clamping: 70000 arrives as 4464 and -1 as 65535.
void PlayerManager::set_cursor_position(uint32_t id, int x, int y) {
  // The protocols carry 16-bit coordinates; only the low 16 bits reach the player.
  const int narrow_x = static_cast<uint16_t>(x);
  const int narrow_y = static_cast<uint16_t>(y);
  with_player<Exclusive>(id, [&](Player& p) { p.set_cursor_position(narrow_x, narrow_y); });
}

void PlayerManager::hide_cursor(uint32_t id) {
  with_player<Exclusive>(id, [](Player& p) { p.hide_cursor(); });
}

// The exclusive lock waits for running pushes, so the renderer does not change during one.
bool PlayerManager::set_renderer(uint32_t id, output::IVideoRander* renderer) {
  return with_player<Exclusive>(
      id, [&](Player& p) { return p.set_renderer(renderer); }, false);
}

}  // namespace ovix_receivers::media
