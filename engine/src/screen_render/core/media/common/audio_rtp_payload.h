#pragma once
#include <cstdint>

// Where the audio in one RTP packet lies (header in host order for the three rewritten
// fields, the rest as sent).
struct AudioRtpPayload {
  const uint8_t* data;
  uint32_t length;
  uint32_t timestamp;
};

// False when the packet is too short for the header it announces, its padding count does
// not fit, or the codec kind is unknown. Kind 1 carries a 4-byte AU header section in
// front of the audio; kind 2 is taken as it is. Padding is never part of the audio.
bool parseAudioRtpPayload(const uint8_t* packet, uint32_t length, int codecKind, AudioRtpPayload* out);
