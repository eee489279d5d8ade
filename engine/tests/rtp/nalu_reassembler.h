#pragma once
// Runs RTP packets through the header parser and a depacketiser and gives
// back the NAL units the handed-on payloads carry.
#include <memory>
#include <vector>

#include "core/media/rtp/parsed_rtp_payload.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "media_tools.h"

namespace rtp_test {

struct DepacketisedPacket {
  RtpHeaderInfo header;
  ParsedRtpPayload parsed;
  Bytes payload;   // copy of the handed-on bytes
  Bytes received;  // the RTP payload as received
};

class NaluReassembler {
 public:
  explicit NaluReassembler(RtpVideoCodec codec);

  // False when the header or the payload is refused.
  bool Add(const Bytes& packet);
  std::vector<Bytes> Finish();

  const std::vector<DepacketisedPacket>& packets() const { return packets_; }
  int CountOf(H264PacketizationKind kind) const;

 private:
  void Flush();

  RtpVideoCodec codec_;
  std::unique_ptr<RtpHdrParser> parser_;
  std::vector<DepacketisedPacket> packets_;
  std::vector<Bytes> nalus_;
  Bytes fragment_;
  bool in_fragment_ = false;
};

}  // namespace rtp_test
