/*
 * Interface of the stage that opens a source, describes its streams through the codec and format
 * pointers and feeds audio and video packets into separate queues until it is closed.
 */
#pragma once

#include <memory>
#include <string>

#include "media/circular_queue.h"
#include "media/media_formats.h"
#include "media/packet.h"

namespace ovix_receivers::media {

class DemuxerBase {
 public:
  virtual ~DemuxerBase() = default;
  virtual bool open(const std::string& source, std::shared_ptr<CircularQueue<Packet>> audio,
                    std::shared_ptr<CircularQueue<Packet>> video, CodecParams* audio_codec,
                    AudioFormat* audio_format, CodecParams* video_codec, VideoFormat* video_format) = 0;
  virtual void close() = 0;
};

}  // namespace ovix_receivers::media
