/*
 * Hands out player ids from a 16-bit mask under a lock.
 */
#include "interface/interface/player_id_bitmap.h"

int PlayerIdBitmap::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cursor_ >= kIds) cursor_ = 0;
  for (int i = 0; i < kIds; ++i) {
    // With the cursor at 14 and ids 14 and 15 taken, i = 2 gives id 0.
    const int id = (cursor_ + i) % kIds;
    if ((bits_ & (1u << id)) == 0) {
      bits_ = static_cast<uint16_t>(bits_ | (1u << id));
      cursor_ = id + 1;
      return id;
    }
  }
  return -1;
}

void PlayerIdBitmap::release(uint32_t id) {
  if (id >= kIds) return;
  std::lock_guard<std::mutex> lock(mutex_);
  bits_ = static_cast<uint16_t>(bits_ & ~(1u << id));
}
