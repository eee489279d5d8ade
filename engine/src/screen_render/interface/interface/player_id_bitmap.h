#pragma once
#include <cstdint>
#include <mutex>

// The media-engine layer's 16 player ids: taken from a rotating cursor, so an id
// given back is only reused once the cursor has come round to it again.
class PlayerIdBitmap {
 public:
  static constexpr int kIds = 16;

  // The next free id from the cursor on, or -1 when all 16 are taken.
  int take();
  // Ids of 16 or more are ignored.
  void release(uint32_t id);

 private:
  std::mutex mutex_;
  uint16_t bits_ = 0;
  int cursor_ = 0;
};
