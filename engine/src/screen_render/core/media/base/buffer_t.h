#pragma once
// A growable byte array with a size and a larger capacity.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

template <typename T>
class BufferT {
 public:
  BufferT() : BufferT(0, 0) {}
  BufferT(size_t size, size_t capacity)
      : size_(size), capacity_(std::max(size, capacity)), data_(new T[capacity_]) {}
  BufferT(const BufferT&) = delete;
  BufferT& operator=(const BufferT&) = delete;

  const T* data() const { return data_.get(); }
  T* data() { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  // With headroom the capacity grows by at least half, so appending byte by
  // byte stays linear.
  void GrowCapacity(size_t capacity, bool headroom) {
    if (capacity <= capacity_) return;
    const size_t new_capacity = headroom ? std::max(capacity, capacity_ + capacity_ / 2) : capacity;
    std::unique_ptr<T[]> grown(new T[new_capacity]);
    if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(grown);
    capacity_ = new_capacity;
  }

  void Append(const T* data, size_t length) {
    GrowCapacity(size_ + length, true);
    if (length) std::memcpy(data_.get() + size_, data, length * sizeof(T));
    size_ += length;
  }
  void AppendByte(T value) { Append(&value, 1); }

  // Grows the capacity when needed; new bytes are undefined.
  void SetSize(size_t size) {
    GrowCapacity(size, true);
    size_ = size;
  }

  bool operator==(const BufferT& other) const {
    return size_ == other.size_ &&
           (size_ == 0 || std::memcmp(data_.get(), other.data_.get(), size_ * sizeof(T)) == 0);
  }

 private:
  size_t size_;
  size_t capacity_;
  std::unique_ptr<T[]> data_;
};
