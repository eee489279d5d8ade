#pragma once
// Real media for the media-session tests: RTP packets made by FFmpeg's RTP muxer and captured
// on a loopback socket, and the Annex-B stream the same encoder makes.
#include <cstdint>
#include <string>
#include <vector>

namespace sender_client {

// Runs ffmpeg with the given arguments and "rtp://127.0.0.1:PORT?pkt_size=1200" appended, and
// returns every datagram it sent, in order.
std::vector<std::string> captureRtp(const std::string& ffmpegArgs);
// Runs ffmpeg with the arguments and the output file appended; the file's bytes.
std::string encodeToFile(const std::string& ffmpegArgs, const std::string& suffix);
// The H.264 NAL units of an Annex-B stream without start codes; access unit delimiters and SEI,
// which the receiver never hands on, are left out.
std::vector<std::string> nalUnits(const std::string& annexB, bool hevc = false);

}  // namespace sender_client
