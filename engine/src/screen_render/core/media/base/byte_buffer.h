#pragma once
// Growable byte writer and a bounded byte reader, in network or host order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/media/base/buffer_t.h"

enum ByteOrder : int32_t {
  ORDER_NETWORK = 0,
  ORDER_HOST = 1,
};

class ByteBufferWriter {
 public:
  ByteBufferWriter();
  explicit ByteBufferWriter(ByteOrder byte_order);
  ByteBufferWriter(const uint8_t* bytes, size_t length);
  ByteBufferWriter(const uint8_t* bytes, size_t length, ByteOrder byte_order);
  ByteBufferWriter(const ByteBufferWriter&) = delete;
  ByteBufferWriter& operator=(const ByteBufferWriter&) = delete;

  const uint8_t* Data() const { return bytes_.get(); }
  size_t Length() const { return end_; }
  size_t Capacity() const { return size_; }
  ByteOrder Order() const { return byte_order_; }

  void WriteU8(uint8_t val);
  void WriteU16(uint16_t val);
  void WriteU24(uint32_t val);
  void WriteU32(uint32_t val);
  void WriteU64(uint64_t val);
  void WriteVarint(uint64_t val);
  void WriteString(const std::string& val);
  void WriteBytes(const uint8_t* val, size_t len);
  // Advances the end by len and returns the reserved bytes.
  uint8_t* ReserveBytes(size_t len);
  void Resize(size_t size);
  void Clear();

 private:
  void Construct(const uint8_t* bytes, size_t size);
  // The low `count` bytes of val in the writer's order.
  void WriteOrdered(uint64_t val, size_t count);

  ByteOrder byte_order_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;  // capacity
  size_t end_ = 0;
};

class ByteBufferReader {
 public:
  ByteBufferReader(const uint8_t* bytes, size_t len);
  ByteBufferReader(const uint8_t* bytes, size_t len, ByteOrder byte_order);
  explicit ByteBufferReader(const char* text);
  explicit ByteBufferReader(const BufferT<uint8_t>& buffer);
  explicit ByteBufferReader(const ByteBufferWriter& writer);

  size_t Length() const { return end_ - start_; }

  bool ReadU8(uint8_t* val);
  bool ReadU16(uint16_t* val);
  bool ReadU24(uint32_t* val);
  bool ReadU32(uint32_t* val);
  bool ReadU64(uint64_t* val);
  // Fails when no final byte arrives within ten; bytes read before stay consumed.
  bool ReadVarint(uint64_t* val);
  bool ReadBytes(uint8_t* val, size_t len);
  bool ReadString(std::string* val, size_t len);
  bool Skip(size_t len);

 private:
  bool ReadOrdered(uint64_t* val, size_t count);

  ByteOrder byte_order_;
  const uint8_t* bytes_;
  size_t size_;
  size_t start_ = 0;
  size_t end_;
};
