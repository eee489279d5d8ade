#pragma once
// Stream events of the RTP receiver.
#include <cstddef>
#include <cstdint>

constexpr size_t kRtpPayloadNameSize = 32;

class RtpFeedback {
 public:
  virtual ~RtpFeedback() = default;
  // payload_name holds at most 31 characters. 0 or -1.
  virtual int32_t OnInitializeDecoder(uint8_t payload_type, const char payload_name[kRtpPayloadNameSize],
                                      int32_t frequency, size_t channels, uint32_t rate) = 0;
  virtual void OnIncomingSSRCChanged(uint32_t ssrc) = 0;
  virtual void OnIncomingCSRCChanged(uint32_t csrc, bool added) = 0;
};
