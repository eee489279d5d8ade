#pragma once
// One video format as the signalling carries it ("v_media"); a zero field means
// the value was not given.
#include <cstdint>
#include <memory>
#include <vector>

namespace Json {
class Value;
}

struct VideoMediaInfo {
  int32_t framerate = 0;
  int32_t max_framerate = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t codec = 0;  // 1 H.264, 2 H.265 (a bit set in a setup without "video_codecs")
  int32_t bitrate = 0;

  void clear();
  // The argument order differs from the field order; callers rely on it.
  void init(int framerate, int max_framerate, int bitrate, int codec, int width, int height);
  void copy(const VideoMediaInfo& other) { *this = other; }

  // Fills all six fields from a "v_media" object; absent or wrongly typed keys give 0.
  void parse(const Json::Value& vmedia);
  // Adds the record's keys (all of them, always) to `vmedia`.
  void toJson(Json::Value& vmedia) const;
};

using VideoMediaInfoList = std::vector<std::shared_ptr<VideoMediaInfo>>;
