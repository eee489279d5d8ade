/*
 * Narrows a packet to its audio by cutting the RTP header, trailing padding and any AU header
 * section, and writes `out` only once every check has passed.
 */
#include "core/media/common/audio_rtp_payload.h"

#include <cstring>

#include "core/media/base/rtp_header_size.h"

bool parseAudioRtpPayload(const uint8_t* packet, uint32_t length, int codecKind, AudioRtpPayload* out) {
  if (packet == nullptr) return false;
  const uint32_t start = static_cast<uint32_t>(RtpHeaderSize(packet, length, RtpCsrcs::kCounted));
  if (start == 0 || length < start) return false;
  uint32_t end = length;
  if (packet[0] & 0x20) {
    // The last byte counts the padding bytes, itself included.
    const uint32_t padding = packet[length - 1];
    // With a 12-byte header and 20 bytes in all, a count of 8 passes this check and 9 fails.
    if (padding == 0 || padding > end - start) return false;
    end -= padding;
  }
  uint32_t payloadStart = start;
  if (codecKind == 1) {
    if (end - payloadStart < 4) return false;
    payloadStart += 4;
  } else if (codecKind != 2) {
    return false;
  }
  std::memcpy(&out->timestamp, packet + 4, sizeof(out->timestamp));
  out->data = packet + payloadStart;
  out->length = end - payloadStart;
  return true;
}
