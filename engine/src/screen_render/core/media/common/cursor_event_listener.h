#pragma once
#include <cstdint>

// A media session's cursor interface, called by its cursor stream on "cm.iothread".
class CursorEventListener {
 public:
  virtual ~CursorEventListener() = default;
  virtual void hideCursor() = 0;
  virtual void updateCursorPosition(uint16_t x, uint16_t y) = 0;
  // The image bytes are valid only during the call.
  virtual void updateCursorShape(const uint8_t* data, uint32_t length) = 0;
};
