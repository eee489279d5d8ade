#pragma once

#include "media/frame.h"
#include "media/media_formats.h"
#include "media/packet.h"

struct AVFrame;
struct AVPacket;

namespace ovix_receivers::media {

// FormatCode -> FFmpeg enumeration value (kind 2 passes through).
int to_av_codec_id(const FormatCode& code);
int to_av_pixel_format(const FormatCode& code);
int to_av_sample_format(const FormatCode& code);

// FFmpeg enumeration value -> own code, 0 when there is none.
int from_av_codec_id(int codec_id);
int from_av_pixel_format(int pixel_format);
int from_av_sample_format(int sample_format);

// Own code of kind 1 when there is one, else the FFmpeg value with kind 2; -1 (none)
// gives an unset code for pixel and sample formats.
FormatCode format_code_from_av_codec_id(int codec_id);
FormatCode format_code_from_av_pixel_format(int pixel_format);
FormatCode format_code_from_av_sample_format(int sample_format);

// A new AVFrame owned by the caller, or null.
AVFrame* frame_to_avframe(const Frame& frame);

// A new AVPacket owned by the caller, or null. Packet bytes of the own kind are
// copied into a buffer the AVPacket owns, so the result never borrows from `packet`.
AVPacket* packet_to_avpacket(const Packet& packet);

// Same, but takes over the packet's payload instead of copying it: the AVPacket's
// buffer owns the bytes, which keeps them valid for as long as a decoder holds a
// reference. On failure the packet is left untouched.
AVPacket* packet_to_avpacket(Packet&& packet);

}  // namespace ovix_receivers::media
