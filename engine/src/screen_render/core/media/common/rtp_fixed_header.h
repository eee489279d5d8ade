#pragma once
// The fixed RTP header fields a media stream reads in host byte order (sequence number at 2,
// timestamp at 4, SSRC at 8), turned in place; the caller has checked the 12 bytes are there.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace rtp_fixed_header {

inline void turn(uint8_t* packet, uint16_t (*turn16)(uint16_t), uint32_t (*turn32)(uint32_t)) {
  uint16_t seq;
  uint32_t ts, ssrc;
  std::memcpy(&seq, packet + 2, 2);
  std::memcpy(&ts, packet + 4, 4);
  std::memcpy(&ssrc, packet + 8, 4);
  seq = turn16(seq);
  ts = turn32(ts);
  ssrc = turn32(ssrc);
  std::memcpy(packet + 2, &seq, 2);
  std::memcpy(packet + 4, &ts, 4);
  std::memcpy(packet + 8, &ssrc, 4);
}

inline uint16_t netToHost16(uint16_t v) { return ntohs(v); }
inline uint32_t netToHost32(uint32_t v) { return ntohl(v); }
inline uint16_t hostToNet16(uint16_t v) { return htons(v); }
inline uint32_t hostToNet32(uint32_t v) { return htonl(v); }

inline void toHostOrder(uint8_t* packet) { turn(packet, netToHost16, netToHost32); }
inline void toNetworkOrder(uint8_t* packet) { turn(packet, hostToNet16, hostToNet32); }

}  // namespace rtp_fixed_header
