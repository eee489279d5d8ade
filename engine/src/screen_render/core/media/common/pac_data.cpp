#include "core/media/common/pac_data.h"

#include <cstdlib>
#include <cstring>
#include <new>

PacData::PacData(const uint8_t* data, uint32_t size, int64_t timestampUs, bool isVideo)
    // One byte at least so an empty block still holds a valid copy.
    : data_(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size))),
      size_(size),
      timestamp_(timestampUs),
      isVideo_(isVideo ? 1 : 0) {
  if (data_ == nullptr) throw std::bad_alloc();
  if (size > 0) std::memcpy(data_, data, size);
}

PacData::~PacData() { std::free(data_); }
