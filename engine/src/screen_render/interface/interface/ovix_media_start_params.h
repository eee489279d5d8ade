#pragma once
// What a media-engine host gives to start one media session directly by player id.
#include <cstddef>
#include <cstdint>

struct OvixMediaStartParams {
  char localVideoAddr[64];  // the media session's local video address
  int32_t videoSsrc;
  int32_t videoPort;
  int32_t videoCodec;  // 1 H.264, 2 H.265
  int32_t videoTransportType;
  int32_t videoTransportFlags;
  char secondAddr[64];
  int32_t audioSsrc;
  int32_t audioPort;
  int32_t audioCodec;
  int32_t audioTransportType;
  int32_t audioTransportFlags;
  int32_t frameRate;
  int32_t bitRate;
};
static_assert(sizeof(OvixMediaStartParams) == 176, "OvixMediaStartParams is 176 bytes");
static_assert(offsetof(OvixMediaStartParams, videoSsrc) == 64, "videoSsrc offset");
static_assert(offsetof(OvixMediaStartParams, secondAddr) == 84, "secondAddr offset");
static_assert(offsetof(OvixMediaStartParams, audioSsrc) == 148, "audioSsrc offset");
static_assert(offsetof(OvixMediaStartParams, frameRate) == 168, "frameRate offset");
static_assert(offsetof(OvixMediaStartParams, bitRate) == 172, "bitRate offset");
