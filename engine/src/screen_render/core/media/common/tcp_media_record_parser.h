#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "shared_base/burst_log.h"

// Cuts a TCP media byte stream into records of u32 kind, u32 length (at most 2000) and one RTP
// packet, all big-endian. Each packet is handed on in place with its sequence number,
// timestamp and SSRC turned to host order; it is valid only during the call.
class TcpMediaRecordParser {
 public:
  using Callback = std::function<void(int kind, unsigned char* packet, unsigned int length)>;

  static constexpr uint32_t kBufferSize = 65536;
  static constexpr uint32_t kMaxRecordLength = 2000;
  static constexpr uint32_t kRtpHeaderLength = 12;

  void setCallback(Callback callback) { callback_ = std::move(callback); }
  // False once a record length above the limit was met: the rest of the stream is not
  // framed any more. Bytes that find no room are dropped.
  bool feed(const char* data, unsigned len);
  // A new connection starts a new stream.
  void reset();
  // Frees the buffer as well.
  void release();
  bool broken() const { return broken_; }

 private:
  void parse();

  Callback callback_;
  std::unique_ptr<unsigned char[]> buffer_;
  uint32_t fill_ = 0;
  uint32_t parsePos_ = 0;
  uint32_t recordKind_ = 0;
  uint32_t recordLength_ = 0;
  int parserState_ = 0;  // 0 kind, 1 length, 2 packet
  bool broken_ = false;
  ovix_base::BurstLog shortRecordLog_;
};
