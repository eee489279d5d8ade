/*
 * Interfaces of the audio and video decoding stages: each is opened with a codec description, a
 * filter and two shared queues, one that brings packets and one that takes frames, and is ended
 * with close.
 */
#pragma once

#include <memory>

#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_formats.h"
#include "media/packet.h"

namespace ovix_receivers::media {

// Declared ahead instead of included, because the signatures below only pass pointers to them.
class AudioFilterBase;
class VideoFilterBase;

class AudioDecoderBase {
 public:
  virtual ~AudioDecoderBase() = default;
  virtual bool open(const CodecParams& codec, const AudioFormat* format, AudioFilterBase* filter,
                    std::shared_ptr<CircularQueue<Packet>> packets,
                    std::shared_ptr<CircularQueue<Frame>> frames) = 0;
  virtual void close() = 0;
};

// Decoder modes of open: software, or the platform's hardware device.
constexpr int kDecoderModeSoftware = 0;
constexpr int kDecoderModeHardware = 1;

class VideoDecoderBase {
 public:
  virtual ~VideoDecoderBase() = default;
  virtual bool open(const CodecParams& codec, VideoFormat* format, VideoFilterBase* filter, int decoder_mode,
                    std::shared_ptr<CircularQueue<Packet>> packets,
                    std::shared_ptr<CircularQueue<Frame>> frames) = 0;
  virtual void close() = 0;
};

}  // namespace ovix_receivers::media
