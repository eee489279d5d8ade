#pragma once

#include <cstddef>
#include <cstdint>

namespace ovix_receivers::media {

// Payload kinds a MediaHandle can own.
enum MediaHandleType : int {
  kHandleEmpty = 0,
  kHandleAvPacket = 1,
  kHandleAvFrame = 2,
  kHandlePacketData = 3,
  kHandleFrameData = 4,
};

// FFmpeg's decoders may read this far past the end of a packet.
constexpr size_t kPacketPadding = 64;

struct H_PACKET_DATA {
  void* data = nullptr;
  size_t size = 0;  // data bytes, without the padding
};

struct H_FRAME_DATA {
  uint8_t* data[8] = {};
  size_t size[8] = {};
  int linesize[8] = {};
};

void release_av_packet(void* ptr);
void release_av_frame(void* ptr);
void release_packet_data(void* ptr);
void release_frame_data(void* ptr);

// Move-only owner of one payload; releases it exactly once.
class MediaHandle {
 public:
  using Deleter = void (*)(void*);

  MediaHandle() = default;
  MediaHandle(void* ptr, int type, Deleter deleter) : ptr_(ptr), type_(type), deleter_(deleter) {}
  ~MediaHandle() { reset(); }

  MediaHandle(const MediaHandle&) = delete;
  MediaHandle& operator=(const MediaHandle&) = delete;

  MediaHandle(MediaHandle&& other) noexcept : ptr_(other.ptr_), type_(other.type_), deleter_(other.deleter_) {
    other.clear();
  }
  MediaHandle& operator=(MediaHandle&& other) noexcept {
    if (this == &other) {
      return *this;
    }
    reset();
    ptr_ = other.ptr_;
    type_ = other.type_;
    deleter_ = other.deleter_;
    other.clear();
    return *this;
  }

  void reset() {
    if (ptr_ && deleter_) {
      deleter_(ptr_);
    }
    clear();
  }
  void reset(void* ptr, int type, Deleter deleter) {
    reset();
    ptr_ = ptr;
    type_ = type;
    deleter_ = deleter;
  }

  // Gives up ownership without releasing; the caller takes over the payload.
  void* release() {
    void* ptr = ptr_;
    clear();
    return ptr;
  }

  bool has_data() const { return ptr_ != nullptr; }
  void* get() const { return ptr_; }
  int type_of() const { return type_; }

 private:
  void clear() {
    ptr_ = nullptr;
    type_ = kHandleEmpty;
    deleter_ = nullptr;
  }

  void* ptr_ = nullptr;
  int type_ = kHandleEmpty;
  Deleter deleter_ = nullptr;
};

}  // namespace ovix_receivers::media
