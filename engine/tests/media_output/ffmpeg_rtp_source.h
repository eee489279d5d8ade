#pragma once
// Real RTP from FFmpeg: frames encoded in-process (libx264, the native AAC encoder) and
// packetised by libavformat's RTP muxer, one callback per packet.
#include <cstdint>
#include <string>
#include <vector>

namespace media_output_test {

struct RtpCapture {
  // What the encoder produced, one entry per access unit (H.264: Annex B) or AAC frame.
  std::vector<std::vector<uint8_t>> units;
  // The muxer's RTP packets in network order, RTCP left out.
  std::vector<std::vector<uint8_t>> packets;
};

// `frames` pictures of width x height, a key frame every `gop` pictures, no B-frames.
bool captureH264Rtp(int width, int height, int frames, int gop, RtpCapture& out, std::string& error);
// The same with libx265.
bool captureH265Rtp(int width, int height, int frames, int gop, RtpCapture& out, std::string& error);
// `frames` AAC frames of 1024 samples, 48 kHz stereo.
bool captureAacRtp(int frames, RtpCapture& out, std::string& error);

}  // namespace media_output_test
