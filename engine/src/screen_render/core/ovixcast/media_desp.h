/*
 * Lays out a call's media description exactly as it travels, in fixed-size structs whose sizes and
 * offsets are checked at compile time. Audio and video each have a description followed by an
 * address. A URL description keeps its path, control word and position inside extData, and the
 * accessors copy them out.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct AudioDesp {
  uint32_t codecType;
  uint32_t streamDir;
  uint32_t payloadType;
  uint32_t bitRate;
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitdepth;
};
static_assert(sizeof(AudioDesp) == 28, "AudioDesp is 28 bytes on the wire");

struct VideoDesp {
  uint32_t codecType;
  uint32_t streamDir;
  uint32_t payloadType;
  uint32_t width;
  uint32_t height;
  uint32_t frameRate;
  uint32_t bitRate;
};
static_assert(sizeof(VideoDesp) == 28, "VideoDesp is 28 bytes on the wire");

struct IpInfo {
  uint32_t word0;
  uint32_t ip;  // IPv4 address as a number
  uint32_t port;
  uint32_t word3;
};
static_assert(sizeof(IpInfo) == 16, "IpInfo is 16 bytes on the wire");

// The media description of one first-generation call.
struct MediaDesp {
  static constexpr uint32_t kTypeInvalid = 0;
  static constexpr uint32_t kTypeUrl = 10;   // a source given by a path
  static constexpr uint32_t kTypeLive = 11;  // a live source
  static constexpr size_t kPathSize = 1024;
  // Offsets inside extData of a URL description; the block travels byte for byte.
  static constexpr size_t kCtrlInfoOffset = 1024;
  static constexpr size_t kPosOffset = 1028;

  uint32_t type;
  AudioDesp audioDesp;
  IpInfo audioIp;
  VideoDesp videoDesp;
  IpInfo videoIp;
  uint8_t extData[1032];
  uint8_t tail[40];

  // A URL description's fields inside extData, in the sender's byte order.
  std::string path() const {
    // Stops at the first NUL or after 1024 bytes, so a path that fills its area without a
    // terminator does not run on into the control word behind it.
    size_t len = 0;
    while (len < kPathSize && extData[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(extData), len);
  }
  uint32_t ctrlInfo() const {
    uint32_t v;
    // Copied, because reading the bytes through a cast uint32_t pointer would break the aliasing
    // rules.
    std::memcpy(&v, extData + kCtrlInfoOffset, sizeof(v));
    return v;
  }
  uint16_t pos() const {
    uint16_t v;
    // Reads bytes 1028 and 1029 only; the last two of the 1032 are not looked at.
    std::memcpy(&v, extData + kPosOffset, sizeof(v));
    return v;
  }
};
// 4 + 28 + 16 + 28 + 16 + 1032 + 40 = 1164, so the struct has no padding and can be copied to and
// from a message whole.
static_assert(sizeof(MediaDesp) == 1164, "MediaDesp is 1164 bytes on the wire");
static_assert(offsetof(MediaDesp, audioDesp) == 4, "audioDesp offset");
static_assert(offsetof(MediaDesp, audioIp) == 32, "audioIp offset");
static_assert(offsetof(MediaDesp, videoDesp) == 48, "videoDesp offset");
static_assert(offsetof(MediaDesp, videoIp) == 76, "videoIp offset");
static_assert(offsetof(MediaDesp, extData) == 92, "extData offset");
static_assert(offsetof(MediaDesp, tail) == 1124, "tail offset");
static_assert(offsetof(MediaDesp, extData) + MediaDesp::kCtrlInfoOffset == 1116, "ctrlInfo offset");
static_assert(offsetof(MediaDesp, extData) + MediaDesp::kPosOffset == 1120, "pos offset");
