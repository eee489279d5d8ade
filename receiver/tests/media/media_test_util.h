#pragma once
// Helpers of the media tests: real streams made with the ffmpeg CLI, their packets read
// with libavformat, and a capture of the program's log lines.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "media/media_formats.h"

namespace media_test {

// Runs `ffmpeg -y -loglevel error <args> <temp>/<name>` once per process and name;
// returns the file's path (empty when ffmpeg failed).
std::string make_media(const std::string& name, const std::string& args);

struct RawPacket {
  std::vector<uint8_t> bytes;
  int64_t pts_us = INT64_MIN;
};

struct StreamInfo {
  ovix_receivers::media::CodecParams codec;
  ovix_receivers::media::AudioFormat audio;
  ovix_receivers::media::VideoFormat video;
};

// Every packet of the file's best stream of that kind (0 video, 1 audio), with µs pts.
std::vector<RawPacket> read_packets(const std::string& path, bool audio, StreamInfo* info);

// The same stream from a sender that sends its parameter sets (H.264 SPS and PPS; H.265
// VPS, SPS and PPS) only in its first access unit.
std::vector<RawPacket> parameter_sets_once(std::vector<RawPacket> packets, bool hevc);

// The same H.264 stream from a sender that sends the parameter sets of an access unit in an
// access unit of their own just before it (with its time).
std::vector<RawPacket> parameter_sets_apart(const std::vector<RawPacket>& packets);

// Interleaved signed 16-bit stereo at `rate`, what the audio output tests play.
ovix_receivers::media::AudioFormat s16_stereo(int rate);

void capture_message(const QString& line);

// Collects the lines the program's logger hands to Qt's message output.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  int count(const QString& needle) const;
  bool contains(const QString& needle) const { return count(needle) > 0; }

 private:
  mutable QMutex mutex_;
  QStringList lines_;
  friend void capture_message(const QString& line);
};

}  // namespace media_test
