#pragma once
#include <cstdint>

// What one input pass of a media socket may read before it gives the reactor back: 137172
// bytes, the room of 92 full-size datagrams, and never more than 92 datagrams of any size.
// Every datagram read is charged, also one that is dropped afterwards.
class InputBudget {
 public:
  static constexpr int32_t kBytes = 137172;
  static constexpr int32_t kDatagrams = 92;

  bool open() const { return bytes_ > 0 && datagrams_ > 0; }
  void charge(int32_t length) {
    bytes_ -= length;
    --datagrams_;
  }

 private:
  int32_t bytes_ = kBytes;
  int32_t datagrams_ = kDatagrams;
};
