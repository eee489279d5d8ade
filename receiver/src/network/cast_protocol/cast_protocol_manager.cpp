/*
 * Admits casts from both protocol servers, gives each admitted one a player and passes its media,
 * cursor and notice calls on to the player manager by id. init hands this object to both servers
 * as their callback target. mutex_ guards the session list and the initialised flag, codec_mutex_
 * the casts whose codec is still open. Neither is held while a server, a library or the player
 * manager is called, since such a call may lead back in here and lock again.
 */
#include "network/cast_protocol/cast_protocol_manager.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <optional>

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "network/cast_protocol/airplay_server.h"
#include "network/cast_protocol/ovixcast_server.h"
#include "network/cast_protocol/video_codec_probe.h"

namespace ovix_receivers::network::cast_protocol {

namespace {

using common::CategoryLogger;
using common::LogLevel;

common::CategoryLoggerPtr logger() { return CategoryLogger::get(QStringLiteral("CastProtocolManager")); }

// Own codes (kind 1) of the player's media records.
constexpr media::FormatCode kH264{1, 1};
constexpr media::FormatCode kAac{2, 1};
constexpr media::FormatCode kS16{3, 1};
// FFmpeg's own id (kind 2) where the own codes have none.
constexpr media::FormatCode kH265{static_cast<int>(AV_CODEC_ID_HEVC), 2};

}  // namespace

CastProtocolManager::CastProtocolManager(media::PlayerManager* player_manager)
    : QObject(nullptr), player_manager_(player_manager) {}

// Both servers were given this object's address, so they must be stopped before it goes away;
// without a finished init this does nothing.
CastProtocolManager::~CastProtocolManager() { uninit(); }

bool CastProtocolManager::is_initialized() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return initialised_;
}

// Starts AirPlay first, then ovixcast, and sets the flag only after both are up; a repeated call
// returns true and ignores the new name, PIN and address.
bool CastProtocolManager::init(const QString& device_name, const QString& pin, const QString& mac_address) {
  if (is_initialized()) {
    common::log_info(logger(), "Already initialized");
    return true;
  }
  // The local 8-bit code page is UTF-8 here.
  const std::string name = device_name.toStdString();
  const std::string pin_text = pin.toStdString();
  const std::string mac = mac_address.toStdString();
  if (!AirplayServer::instance().init(name, pin_text, mac, this)) {
    common::log_info(logger(), "airplay init fail ");
    return false;
  }
  if (!OvixcastServer::instance().init(name, pin_text, this)) {
    common::log_info(logger(), "ovixcast init fail ");
    // Undoes the first start, because uninit sees the flag still false after a failed init and
    // would not stop AirPlay.
    AirplayServer::instance().uninit();
    return false;
  }
  common::log_info(logger(), "Initialized");
  std::lock_guard<std::mutex> guard(mutex_);
  initialised_ = true;
  return true;
}

// Stops the servers in reverse order of init and clears the state after that, so a cast admitted
// while they shut down does not stay listed.
void CastProtocolManager::uninit() {
  if (!is_initialized()) return;
  OvixcastServer::instance().uninit();
  AirplayServer::instance().uninit();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    sessions_.clear();
    initialised_ = false;
  }
  {
    std::lock_guard<std::mutex> guard(codec_mutex_);
    pending_codec_.clear();
  }
  common::log_info(logger(), "uninit");
}

std::vector<ActiveSession> CastProtocolManager::active_sessions() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sessions_;
}

// Only asks the protocol's library to end the cast; the session list is the caller's business, and
// the player is destroyed in on_session_stop.
void CastProtocolManager::kickout(CastProtocol protocol, uint32_t id) {
  if (protocol == CastProtocol::Airplay) {
    KickOut(id);
  } else if (protocol == CastProtocol::Ovixcast) {
    OvixCastKickOut(static_cast<int32_t>(id));
  }
  common::log_at(logger(), LogLevel::Info, "Kickout requested for player %u", id);
}

void CastProtocolManager::slot_all_kickout() {
  std::vector<ActiveSession> moved;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Emptying the list in one step under the lock lets the loop below call the libraries
    // unlocked; an on_session_stop arriving meanwhile takes the same mutex and simply finds no
    // entry.
    moved.swap(sessions_);
  }
  for (const ActiveSession& session : moved) kickout(session.protocol, session.id);
}

media::PlayerParams CastProtocolManager::make_player_params(CastProtocol protocol, int kind, uint32_t id,
                                                            const std::string& source) {
  media::PlayerParams params;
  params.id = id;
  params.source = source;
  params.av_sync_enabled = false;
  // Kinds 1 to 3 map straight to the player type with that number and the rest to type 0: kind 2
  // gives type 2, kind 7 gives type 0. Ovixcast casts come with kind 0 and so get type 0.
  params.type =
      (kind >= 1 && kind <= 3) ? static_cast<media::PlayerType>(kind) : static_cast<media::PlayerType>(0);
  params.video_codec.codec = kH264;
  if (protocol == CastProtocol::Ovixcast) {
    // AAC-LD, 48000 Hz, two channels (an MPEG-4 AudioSpecificConfig).
    params.audio_codec.codec = kAac;
    params.audio_codec.config = {0xB9, 0x91, 0x00};
    params.audio_format.sample_format = kS16;
    params.audio_format.sample_rate = 48000;
    params.audio_format.channels = 2;
    params.audio_format.channel_layout = 3;
    // A picture broken by a lost packet mends at the next key frame: ask the sender for it.
    params.request_key_frame = [id] { OvixCastReqIframe(static_cast<int32_t>(id)); };
  } else if (protocol == CastProtocol::Airplay) {
    params.audio_format.sample_format = kS16;
    params.audio_format.sample_rate = 44100;
    params.audio_format.channels = 2;
    params.audio_format.channel_layout = 3;
  }
  return params;
}

// Lists the cast last, so one whose player cannot be made is not listed. With takeover on and id 5
// listed, a start for id 6 removes 5 from the list, kicks it out, creates player 6 and lists 6;
// with takeover off, 6 is refused and 5 stays.
bool CastProtocolManager::on_session_start(CastProtocol protocol, int kind, uint32_t id, std::string /*a*/,
                                           std::string /*b*/, std::string sender_name, std::string source) {
  bool kick = false;
  ActiveSession oldest;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!sessions_.empty()) {
      if (!config::ConfigManager::instance().takeoverModeEnabled()) return false;
      oldest = sessions_.front();
      sessions_.erase(sessions_.begin());
      kick = true;
    }
  }
  if (kick) kickout(oldest.protocol, oldest.id);

  const QString name = QString::fromStdString(sender_name).trimmed();
  if (!player_manager_->create_player(make_player_params(protocol, kind, id, source), name)) return false;
  common::log_info(logger(), "create_player sucess");
  if (protocol == CastProtocol::Ovixcast) {
    std::lock_guard<std::mutex> guard(codec_mutex_);
    // Keeps what make_player_params and create_player need, because a later video packet may
    // require the player to be built again.
    pending_codec_[id] = PendingCodec{kind, source, name};
  }
  std::lock_guard<std::mutex> guard(mutex_);
  sessions_.push_back(ActiveSession{id, protocol});
  return true;
}

// An id that is not listed is a normal case, as takeover and slot_all_kickout remove entries ahead
// of the stop call.
void CastProtocolManager::forget_session(uint32_t id) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->id == id) {
      sessions_.erase(it);
      break;
    }
  }
}

void CastProtocolManager::on_session_stop(uint32_t id) {
  common::log_at(logger(), LogLevel::Info, "destroy_player : id=%u", id);
  forget_session(id);
  forget_pending_codec(id);
  player_manager_->destroy_player(id);
}

void CastProtocolManager::forget_pending_codec(uint32_t id) {
  std::lock_guard<std::mutex> guard(codec_mutex_);
  pending_codec_.erase(id);
}

// Runs at most once per admitted start, since on_video_packet erases the pending entry before
// calling it. The parameters are built afresh from the saved kind and source, so just the video
// codec differs from the first player's.
void CastProtocolManager::reconfigure_for_h265(uint32_t id, const PendingCodec& pending) {
  media::PlayerParams params = make_player_params(CastProtocol::Ovixcast, pending.kind, id, pending.source);
  params.video_codec.codec = kH265;
  common::log_at(logger(), LogLevel::Info, "player %u: the stream is H.265, making its player again", id);
  if (!player_manager_->create_player(std::move(params), pending.sender_name)) {
    common::log_at(logger(), LogLevel::Error, "player %u: no H.265 player, the cast is ended", id);
    // Without a player the cast is over: listed, it would refuse later casts, and left to the
    // engine, its sender would stream on into nothing.
    forget_session(id);
    kickout(CastProtocol::Ovixcast, id);
  }
}

// Watches an ovixcast cast's packets until one shows the codec. Unknown keeps the entry for the
// next packet, H264 drops it and keeps the player, H265 drops it and has the player rebuilt. With
// no entry the packet goes straight to the push.
int CastProtocolManager::on_video_packet(uint32_t id, const void* data, size_t size, int64_t pts) {
  std::optional<PendingCodec> h265;
  {
    std::lock_guard<std::mutex> guard(codec_mutex_);
    auto it = pending_codec_.find(id);
    if (it != pending_codec_.end()) {
      const VideoCodecGuess guess = probe_annexb_codec(static_cast<const uint8_t*>(data), size);
      // Copied out, because the entry is erased on the next line and the rebuild must run after
      // the lock is released: its failure path can lead to forget_pending_codec, which locks
      // codec_mutex_ again.
      if (guess == VideoCodecGuess::H265) h265 = it->second;
      if (guess != VideoCodecGuess::Unknown) pending_codec_.erase(it);
    }
  }
  if (h265) reconfigure_for_h265(id, *h265);
  // The packet that revealed the codec is pushed too, after the rebuild, so the new player is
  // offered the parameter sets it carries.
  return player_manager_->push_video_data(id, data, size, pts);
}

int CastProtocolManager::on_audio_packet(uint32_t id, const void* data, size_t size, int64_t pts) {
  return player_manager_->push_audio_data(id, data, size, pts);
}

void CastProtocolManager::on_audio_data(uint32_t id, int a, int b, int c) {
  common::log_at(logger(), LogLevel::Info, "on_audio_data info %d %d %d %d", id, a, b, c);
  player_manager_->forward_session_notice(id, a, b, c);
}

void CastProtocolManager::on_data_block(uint32_t id, int a, int b, const void* data, int size) {
  // Empty blocks are forwarded, even with a null pointer; a negative size or a null pointer with a
  // size above 0 ends here.
  if (size < 0 || (size != 0 && data == nullptr)) return;
  player_manager_->forward_session_notice(id, a, b, data, size);
}

void CastProtocolManager::on_int64_event(uint32_t id, int64_t value, int extra) {
  player_manager_->forward_session_notice(id, value, extra);
}

void CastProtocolManager::on_three_strings(uint32_t, std::string, std::string, std::string) {}

void CastProtocolManager::on_byte_block(uint32_t, const void*, int) {}

void CastProtocolManager::on_first_notice(uint32_t id) { player_manager_->forward_session_notice(id); }

void CastProtocolManager::on_second_notice(uint32_t id) { player_manager_->forward_session_notice(id); }

void CastProtocolManager::on_int64_value(uint32_t id, int64_t value) {
  player_manager_->forward_session_notice(id, value);
}

void CastProtocolManager::on_volume(uint32_t id, int volume) { player_manager_->set_volume(id, volume); }

void CastProtocolManager::on_int_value(uint32_t id, int value) {
  player_manager_->forward_session_notice(id, value);
}

int64_t CastProtocolManager::query_first_value(uint32_t id) { return player_manager_->query_value(id); }

int64_t CastProtocolManager::query_second_value(uint32_t id) { return player_manager_->query_value(id); }

int64_t CastProtocolManager::query_third_value(uint32_t id) { return player_manager_->query_value(id); }

void CastProtocolManager::on_cursor_position(uint32_t id, int x, int y) {
  player_manager_->set_cursor_position(id, x, y);
}

void CastProtocolManager::on_cursor_image(uint32_t id, const void* png, size_t size) {
  player_manager_->set_cursor_image(id, png, size);
}

void CastProtocolManager::on_cursor_hide(uint32_t id) { player_manager_->hide_cursor(id); }

void CastProtocolManager::on_two_strings(std::string, std::string) {}

void CastProtocolManager::on_one_string(std::string) {}

}  // namespace ovix_receivers::network::cast_protocol
