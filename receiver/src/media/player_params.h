#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/media_formats.h"
#include "media/player_type.h"

namespace ovix_receivers::media {

// What a new player is built from; moved into the player.
struct PlayerParams {
  uint32_t id = 0;
  PlayerType type = kPlayerPushed;
  std::string source;  // the URL for PlayerType 2
  bool av_sync_enabled = true;
  CodecParams audio_codec;  // unset: raw PCM arrives
  AudioFormat audio_format;
  AudioFormat audio_output_format;  // computed by the player
  CodecParams video_codec;          // unset: raw pictures arrive
  VideoFormat video_format;
  VideoFormat video_output_format;  // computed by the player
  // Asks the sender for a key frame (empty: the protocol cannot); called on the thread
  // that pushes the video after a full queue lost a packet, or on the decoding thread when
  // decoding starts over in software; at most once per 500 ms.
  std::function<void()> request_key_frame;
  // Monotonic milliseconds for the key-frame requests' spacing; empty: the steady clock.
  std::function<int64_t()> now_ms;
};

}  // namespace ovix_receivers::media
