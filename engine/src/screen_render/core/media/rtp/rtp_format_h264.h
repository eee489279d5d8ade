#pragma once
// H.264 RTP depacketiser (single NAL unit, STAP-A, FU-A).
#include <memory>
#include <vector>

#include "core/media/base/buffer_t.h"
#include "core/media/rtp/rtp_format.h"

class RtpDepacketizerH264 : public RtpDepacketizer {
 public:
  bool Parse(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) override;

 private:
  bool ParseFuA(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length);
  bool ParseNalUnits(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length);
  // Rewrites the SPS unit [start, end) of the payload; a rewritten packet
  // becomes the modified buffer.
  void HandleSps(ParsedRtpPayload* parsed, H264NaluRecord* record, const uint8_t* payload, size_t length,
                 size_t start, size_t end, bool stap_a);
  static bool ReadStapALengths(const uint8_t* data, size_t length, std::vector<size_t>* offsets);

  size_t offset_ = 0;
  size_t length_ = 0;
  std::unique_ptr<BufferT<uint8_t>> modified_buffer_;
};
