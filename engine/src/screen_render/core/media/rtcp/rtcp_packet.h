#pragma once
// An RTCP packet that writes itself into a caller's bounded buffer and hands full
// buffers (whole packets only) to a callback.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtcp {

class RtcpPacket {
 public:
  class PacketReadyCallback {
   public:
    virtual void OnPacketReady(uint8_t* data, size_t length) = 0;
    virtual ~PacketReadyCallback() = default;
  };

  virtual ~RtcpPacket() = default;

  // Size on the wire including the header; always a multiple of 4.
  virtual size_t BlockLength() const = 0;
  // Writes the packet at *index, flushing the buffer to `callback` first when it would not fit.
  virtual bool Create(uint8_t* packet, size_t* index, size_t max_length,
                      PacketReadyCallback* callback) const = 0;

  // Writes from the start of `buffer` and hands what was written to `callback`.
  bool BuildInto(uint8_t* buffer, size_t max_length, PacketReadyCallback* callback) const;
  // The packet alone in a buffer of its own size.
  std::vector<uint8_t> ToBuffer() const;

  size_t LengthInWords() const { return BlockLength() / 4 - 1; }

  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_in_words,
                           uint8_t* buffer, size_t* index);
  // Hands the first *index bytes over; false when there is nothing to hand over.
  static bool FlushBuffer(uint8_t* packet, size_t* index, PacketReadyCallback* callback);

 protected:
  // Flushes until BlockLength fits below max_length; false when it never can.
  bool MakeRoom(uint8_t* packet, size_t* index, size_t max_length, PacketReadyCallback* callback) const;
};

}  // namespace rtcp
