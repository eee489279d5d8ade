#pragma once

#include "media/circular_queue.h"
#include "media/media_formats.h"
#include "media/packet.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ovix_receivers::media {

// Allocates a decoder context with a microsecond packet time base and the codec's
// configuration bytes as padded extradata; null (logged) on failure. `kind` is
// "audio" or "video" for the log texts.
AVCodecContext* alloc_decoder_context(const char* category, const char* kind, const AVCodec* decoder,
                                      const CodecParams& codec);

// Result of handling one decoded frame: go on, or end the decoding thread.
using FrameSink = bool (*)(void* owner, AVFrame* frame);

// Asked before each packet is sent; may replace *context (freeing the old one), or free it
// and leave it null while it skips packets.
enum class PacketGate { send, skip, end };
using PacketCheck = PacketGate (*)(void* owner, AVCodecContext** context, const AVPacket* packet);

// The decoding thread shared by both decoders: pops packets until the queue ends,
// sends them, drains pictures or blocks into `sink` and resends after EAGAIN. A run of
// packets that the decoder refuses is logged at its first packet and, once it ends, with
// its length. `check` (optional) is asked about every packet first.
void run_decode_loop(const char* category, const char* kind, AVCodecContext** context,
                     CircularQueue<Packet>& packets, FrameSink sink, void* owner,
                     PacketCheck check = nullptr);

}  // namespace ovix_receivers::media
