#pragma once
#include <cstdint>

// One stage of a media session's output chain (play-out buffer, render filter).
// Everything is called on "cm.iothread".
class IFilter {
 public:
  virtual ~IFilter() = default;
  // Prepare for media.
  virtual bool start() { return true; }
  // The next stage; not owned.
  virtual int setSink(int type, int value, IFilter* sink) = 0;
  // One media unit, kind 0 video, 1 audio; the bytes are valid only during the call.
  virtual int input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) = 0;
  // The application's player context, asked of the end of the chain.
  virtual void* query() = 0;
};
