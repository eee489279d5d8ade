// An RTP datagram as the media socket hands it on: RTCP test, header parse,
// then the depacketiser of its payload type.
#include <memory>

#include "core/media/rtp/rtp_format.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

// Parses the input as an RTP packet, then gives the bytes between header and padding to a
// depacketizer chosen by payload type. A refused header ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  // Built on the first input and kept for later ones, so the extension ids are registered once.
  static RtpHdrParser* parser = [] {
    RtpHdrParser* p = RtpHdrParser::Create();
    p->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
    p->RegisterRtpHeaderExtension(kRtpExtensionAbsoluteSendTime, 3);
    p->RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
    return p;
  }();

  (void)RtpHdrParser::IsRtcp(data, size);
  RtpHeaderInfo header;
  if (!parser->Parse(data, size, &header)) return 0;
  // Keeps the payload subtraction from wrapping: 20 bytes with a 12-byte header and 4 of padding
  // leave 4.
  FUZZ_CHECK(header.header_length + header.padding_length <= size);
  FUZZ_CHECK(header.csrc_count <= kRtpCsrcSize);

  const size_t payload_length = size - header.header_length - header.padding_length;
  const RtpVideoCodec codec = header.payload_type == 123 ? kRtpVideoH265 : kRtpVideoH264;
  std::unique_ptr<RtpDepacketizer> depacketizer(RtpDepacketizer::Create(codec));
  ParsedRtpPayload parsed;
  if (payload_length > 0 && depacketizer->Parse(&parsed, data + header.header_length, payload_length)) {
    (void)TouchBytes(parsed.payload, parsed.payload_length);
  }
  return 0;
}
