#pragma once

#include "media/circular_queue.h"
#include "media/media_formats.h"
#include "media/packet.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;

namespace ovix_receivers::media {

// Allocates a decoder context with a microsecond packet time base and the codec's
// configuration bytes as padded extradata; null (logged) on failure. `kind` is
// "audio" or "video" for the log texts.
AVCodecContext* alloc_decoder_context(const char* category, const char* kind,
                                      const AVCodec* decoder, const CodecParams& codec);

// Result of handling one decoded frame: go on, or end the decoding thread.
using FrameSink = bool (*)(void* owner, AVFrame* frame);

// The decoding thread shared by both decoders: pops packets until the queue ends,
// sends them, drains pictures or blocks into `sink` and resends after EAGAIN.
void run_decode_loop(const char* category, const char* kind, AVCodecContext* context,
                     CircularQueue<Packet>& packets, FrameSink sink, void* owner);

}  // namespace ovix_receivers::media
