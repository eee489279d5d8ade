#pragma once
// One payload through a fresh depacketiser, and the aggregation packets (STAP-A, AP) the
// H.264 and H.265 depacketiser tests feed it.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/rtp/rtp_format.h"
#include "sps_builder.h"

namespace rtp_test {

struct Depacketised {
  bool ok = false;
  ParsedRtpPayload parsed;
  Bytes payload;
};

inline Depacketised Depacketise(RtpVideoCodec codec, const Bytes& payload) {
  std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(codec));
  Depacketised out;
  out.ok = d->Parse(&out.parsed, payload.data(), payload.size());
  if (out.ok) out.payload.assign(out.parsed.payload, out.parsed.payload + out.parsed.payload_length);
  return out;
}

// The payload header, then each unit behind its 16-bit big-endian size.
inline Bytes Aggregate(Bytes header, const std::vector<Bytes>& units) {
  for (const Bytes& u : units) {
    header.push_back(static_cast<uint8_t>(u.size() >> 8));
    header.push_back(static_cast<uint8_t>(u.size()));
    header.insert(header.end(), u.begin(), u.end());
  }
  return header;
}

}  // namespace rtp_test
