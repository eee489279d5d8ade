#pragma once
// Real media for the media-session tests: RTP packets made by FFmpeg's RTP muxer and captured
// on a loopback socket, and the Annex-B stream the same encoder makes.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sender_client {

// A few seconds of test media encode in a second or two; the limit leaves room for a machine
// that runs every test at once.
constexpr std::chrono::seconds kEncodeLimit{120};

// Runs ffmpeg with the given arguments and "rtp://127.0.0.1:PORT?pkt_size=1200" appended, and
// returns every datagram it sent, in order; none when it did not finish within the limit.
std::vector<std::string> captureRtp(const std::string& ffmpegArgs, std::chrono::seconds limit = kEncodeLimit);
// Runs ffmpeg with the arguments and the output file appended; the file's bytes (none when it did
// not finish within the limit).
std::string encodeToFile(const std::string& ffmpegArgs, const std::string& suffix,
                         std::chrono::seconds limit = kEncodeLimit);
// The H.264 NAL units of an Annex-B stream without start codes; access unit delimiters and SEI,
// which the receiver never hands on, are left out.
std::vector<std::string> nalUnits(const std::string& annexB, bool hevc = false);

}  // namespace sender_client
