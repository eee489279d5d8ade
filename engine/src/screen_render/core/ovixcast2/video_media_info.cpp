/*
 * Converts a video format between its six-field record and its JSON object. Width and height sit
 * in a nested "resolution" object, while the other four keys are at the top level. A missing
 * number becomes 0 on reading, and zeros are written out like other values, so 0 keeps its meaning
 * of "not given" across a round trip.
 */
#include "core/ovixcast2/video_media_info.h"

#include <json/json.h>

#include "common/logger.h"
#include "core/ovixcast2/json_field.h"

namespace {

// Each key read is reported, so a sender's incomplete format shows in the log.
int32_t readLogged(const Json::Value& object, const char* key, const char* label) {
  int32_t value = 0;
  if (readJsonInt(object, key, value)) {
    LOG_I("get %s %d,", label, value);
    return value;
  }
  LOG_I("no %s param", label);
  return 0;
}

}  // namespace

void VideoMediaInfo::clear() { *this = VideoMediaInfo(); }

// bitrate comes before codec here; all six are int, so a wrong order compiles unnoticed.
void VideoMediaInfo::init(int framerate_, int max_framerate_, int bitrate_, int codec_, int width_,
                          int height_) {
  framerate = framerate_;
  max_framerate = max_framerate_;
  bitrate = bitrate_;
  codec = codec_;
  width = width_;
  height = height_;
}

// Assigns all six fields on both paths, so a reused record keeps nothing from an earlier format.
void VideoMediaInfo::parse(const Json::Value& vmedia) {
  framerate = readLogged(vmedia, "framerate", "frame rate");
  max_framerate = readLogged(vmedia, "max_framerate", "max_frame_rate");
  codec = readLogged(vmedia, "codec", "codec");
  bitrate = readLogged(vmedia, "bitrate", "bitrate");
  const Json::Value* resolution = jsonMember(vmedia, "resolution");
  // The explicit zeros matter for a reused record, which would otherwise keep its old size beside
  // the new codec and rates.
  if (resolution == nullptr || !resolution->isObject()) {
    width = 0;
    height = 0;
    return;
  }
  width = readLogged(*resolution, "width", "resolution_width");
  height = readLogged(*resolution, "height", "resolution_height");
}

void VideoMediaInfo::toJson(Json::Value& vmedia) const {
  vmedia["framerate"] = framerate;
  vmedia["max_framerate"] = max_framerate;
  vmedia["codec"] = codec;
  vmedia["bitrate"] = bitrate;
  Json::Value resolution(Json::objectValue);
  resolution["width"] = width;
  resolution["height"] = height;
  vmedia["resolution"] = resolution;
}
