#pragma once
// Test stand-in for the player records the cast protocol manager builds; the player pipeline
// replaces this folder once it is in the tree.
#include <QMetaType>
#include <cstdint>
#include <string>
#include <vector>

namespace ovix_receivers::media {

enum class PlayerType : int { Stream = 0, AirplayKind1 = 1, Url = 2, AirplayKind3 = 3 };

struct FormatCode {
  int value = 0;
  int kind = 0;
};

struct CodecParams {
  FormatCode codec;
  std::vector<uint8_t> config;
};

struct AudioFormat {
  FormatCode sample_format;
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;
  int bytes_per_second = 0;
};

struct VideoFormat {
  FormatCode pixel_format;
  int width = 0;
  int height = 0;
};

struct PlayerParams {
  uint32_t id = 0;
  PlayerType type = PlayerType::Stream;
  std::string source;
  bool av_sync_enabled = true;
  CodecParams audio_codec;
  AudioFormat audio_format;
  AudioFormat audio_output_format;
  CodecParams video_codec;
  VideoFormat video_format;
  VideoFormat video_output_format;
};

}  // namespace ovix_receivers::media

Q_DECLARE_METATYPE(ovix_receivers::media::PlayerType)
