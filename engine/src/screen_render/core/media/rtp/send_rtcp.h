#pragma once
// The transport that carries the RTCP datagrams the module builds.
#include <cstdint>

class SendRtcp {
 public:
  // The transport's send result: 0 means nothing was sent. The bytes are
  // valid only during the call.
  virtual int SendRtcpPacket(const uint8_t* packet, uint32_t length) = 0;
  virtual ~SendRtcp() = default;
};
