#pragma once

#include <cstdint>
#include <string>

#include "media/media_formats.h"
#include "media/player_type.h"

namespace ovix_receivers::media {

// What a new player is built from; moved into the player.
struct PlayerParams {
    uint32_t id = 0;
    PlayerType type = kPlayerPushed;
    std::string source;           // the URL for PlayerType 2
    bool av_sync_enabled = true;
    CodecParams audio_codec;      // unset: raw PCM arrives
    AudioFormat audio_format;
    AudioFormat audio_output_format;  // computed by the player
    CodecParams video_codec;      // unset: raw pictures arrive
    VideoFormat video_format;
    VideoFormat video_output_format;  // computed by the player
};

}  // namespace ovix_receivers::media
