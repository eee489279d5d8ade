#pragma once
// One RTP payload through a fresh depacketiser of the codec.
#include <memory>

#include "core/media/rtp/rtp_format.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

inline int FuzzDepacketizer(RtpVideoCodec codec, const uint8_t* data, size_t size) {
  SilenceEngineLog();
  std::unique_ptr<RtpDepacketizer> depacketizer(RtpDepacketizer::Create(codec));
  ParsedRtpPayload parsed;
  if (!depacketizer->Parse(&parsed, data, size)) return 0;
  (void)TouchBytes(parsed.payload, parsed.payload_length);
  const RtpVideoHeaderH264& h = parsed.video_header.codec_header;
  FUZZ_CHECK(h.nalus_length <= kMaxNalusPerPacket);
  for (size_t i = 0; i < h.nalus_length; ++i) {
    // Records point into the payload as received.
    FUZZ_CHECK(h.nalus[i].offset + h.nalus[i].size <= size);
  }
  return 0;
}
