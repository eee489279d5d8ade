/*
 * Serialises integers, varints and raw bytes into an owned growing array, and parses them back
 * from borrowed memory. Writes obtain their space from ReserveBytes, which grows the array through
 * Resize. Fixed-width integers pass through WriteOrdered and ReadOrdered, which apply the byte
 * order chosen at construction. The reader checks the remaining length before it moves its start,
 * so a failed fixed-width read consumes nothing.
 */
#include "core/media/base/byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kDefaultCapacity = 4096;
}  // namespace

ByteBufferWriter::ByteBufferWriter() : ByteBufferWriter(ORDER_NETWORK) {}

ByteBufferWriter::ByteBufferWriter(ByteOrder byte_order) : byte_order_(byte_order) {
  Construct(nullptr, kDefaultCapacity);
}

ByteBufferWriter::ByteBufferWriter(const uint8_t* bytes, size_t length)
    : ByteBufferWriter(bytes, length, ORDER_NETWORK) {}

ByteBufferWriter::ByteBufferWriter(const uint8_t* bytes, size_t length, ByteOrder byte_order)
    : byte_order_(byte_order) {
  Construct(bytes, length);
}

// With null bytes, size is only a starting capacity and the buffer is empty; otherwise the bytes
// are copied in and count as written.
void ByteBufferWriter::Construct(const uint8_t* bytes, size_t size) {
  size_ = size;
  bytes_.reset(new uint8_t[size_]);
  if (bytes) {
    std::memcpy(bytes_.get(), bytes, size);
    end_ = size;
  } else {
    end_ = 0;
  }
}

void ByteBufferWriter::WriteOrdered(uint64_t val, size_t count) {
  uint8_t* p = ReserveBytes(count);
  for (size_t i = 0; i < count; ++i) {
    // Host order means least significant byte first here, whatever the machine: 0x0102 in two
    // bytes is 01 02 in network order and 02 01 in host order.
    const size_t shift = byte_order_ == ORDER_NETWORK ? 8 * (count - 1 - i) : 8 * i;
    p[i] = static_cast<uint8_t>(val >> shift);
  }
}

void ByteBufferWriter::WriteU8(uint8_t val) { WriteOrdered(val, 1); }
void ByteBufferWriter::WriteU16(uint16_t val) { WriteOrdered(val, 2); }
void ByteBufferWriter::WriteU24(uint32_t val) { WriteOrdered(val & 0xFFFFFFu, 3); }
void ByteBufferWriter::WriteU32(uint32_t val) { WriteOrdered(val, 4); }
void ByteBufferWriter::WriteU64(uint64_t val) { WriteOrdered(val, 8); }

// Seven bits per byte, low group first, with the top bit set on all but the last: 300 becomes AC
// 02. Going byte by byte makes the result independent of the byte order.
void ByteBufferWriter::WriteVarint(uint64_t val) {
  while (val >= 0x80) {
    WriteU8(static_cast<uint8_t>(val | 0x80));
    val >>= 7;
  }
  WriteU8(static_cast<uint8_t>(val));
}

void ByteBufferWriter::WriteString(const std::string& val) {
  WriteBytes(reinterpret_cast<const uint8_t*>(val.data()), val.size());
}

void ByteBufferWriter::WriteBytes(const uint8_t* val, size_t len) {
  if (len == 0) return;
  std::memcpy(ReserveBytes(len), val, len);
}

// The pointer is good only until the next growth, which moves the storage.
uint8_t* ByteBufferWriter::ReserveBytes(size_t len) {
  // Resize leaves end_ as it was here, since the new size is not below it; the advance happens
  // afterwards.
  if (size_ < end_ + len) Resize(end_ + len);
  uint8_t* start = bytes_.get() + end_;
  end_ += len;
  return start;
}

// Changes capacity, not length, when growing; a size below the current end truncates the content
// and keeps the storage.
void ByteBufferWriter::Resize(size_t size) {
  const size_t keep = std::min(size, end_);
  if (size > size_) {
    // Growing by at least half keeps repeated small writes from copying each time: 4097 bytes
    // asked of a 4096 buffer give 6144.
    const size_t capacity = std::max(size, size_ * 3 / 2);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (keep) std::memcpy(grown.get(), bytes_.get(), keep);
    bytes_ = std::move(grown);
    size_ = capacity;
  }
  end_ = keep;
}

void ByteBufferWriter::Clear() {
  // Wipes the whole capacity, not just the written part, and keeps the allocation for reuse.
  if (size_) std::memset(bytes_.get(), 0, size_);
  end_ = 0;
}

ByteBufferReader::ByteBufferReader(const uint8_t* bytes, size_t len)
    : ByteBufferReader(bytes, len, ORDER_NETWORK) {}

ByteBufferReader::ByteBufferReader(const uint8_t* bytes, size_t len, ByteOrder byte_order)
    : byte_order_(byte_order), bytes_(bytes), size_(len), end_(len) {}

ByteBufferReader::ByteBufferReader(const char* text)
    : ByteBufferReader(reinterpret_cast<const uint8_t*>(text), std::strlen(text)) {}

ByteBufferReader::ByteBufferReader(const BufferT<uint8_t>& buffer)
    : ByteBufferReader(buffer.data(), buffer.size()) {}

// Borrows the writer's storage and takes its length as of now: later writes are not seen, and
// growth of the writer leaves this reader dangling.
ByteBufferReader::ByteBufferReader(const ByteBufferWriter& writer)
    : ByteBufferReader(writer.Data(), writer.Length(), writer.Order()) {}

// Builds the value in a local, so neither *val nor the position changes on failure.
bool ByteBufferReader::ReadOrdered(uint64_t* val, size_t count) {
  if (!val || Length() < count) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t byte = bytes_[start_ + i];
    v |= byte_order_ == ORDER_NETWORK ? byte << (8 * (count - 1 - i)) : byte << (8 * i);
  }
  start_ += count;
  *val = v;
  return true;
}

bool ByteBufferReader::ReadU8(uint8_t* val) {
  uint64_t v = 0;
  if (!val || !ReadOrdered(&v, 1)) return false;
  *val = static_cast<uint8_t>(v);
  return true;
}

bool ByteBufferReader::ReadU16(uint16_t* val) {
  uint64_t v = 0;
  if (!val || !ReadOrdered(&v, 2)) return false;
  *val = static_cast<uint16_t>(v);
  return true;
}

bool ByteBufferReader::ReadU24(uint32_t* val) {
  uint64_t v = 0;
  if (!val || !ReadOrdered(&v, 3)) return false;
  *val = static_cast<uint32_t>(v);
  return true;
}

bool ByteBufferReader::ReadU32(uint32_t* val) {
  uint64_t v = 0;
  if (!val || !ReadOrdered(&v, 4)) return false;
  *val = static_cast<uint32_t>(v);
  return true;
}

bool ByteBufferReader::ReadU64(uint64_t* val) { return ReadOrdered(val, 8); }

bool ByteBufferReader::ReadVarint(uint64_t* val) {
  if (!val) return false;
  uint64_t v = 0;
  // Undoes WriteVarint: AC 02 gives 0x2C, then 2 << 7 = 256, together 300.
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t byte = 0;
    if (!ReadU8(&byte)) return false;
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) {
      *val = v;
      return true;
    }
  }
  return false;
}

bool ByteBufferReader::ReadBytes(uint8_t* val, size_t len) {
  if (Length() < len) return false;
  if (len) std::memcpy(val, bytes_ + start_, len);
  start_ += len;
  return true;
}

bool ByteBufferReader::ReadString(std::string* val, size_t len) {
  // The length is checked before the assign, so a short buffer leaves *val as it was.
  if (!val || Length() < len) return false;
  val->assign(reinterpret_cast<const char*>(bytes_ + start_), len);
  start_ += len;
  return true;
}

bool ByteBufferReader::Skip(size_t len) {
  if (Length() < len) return false;
  start_ += len;
  return true;
}
