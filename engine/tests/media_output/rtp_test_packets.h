#pragma once
// RTP packets as the media streams see them (sequence number, timestamp and SSRC in host
// order) and the TCP media record form they travel in.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace media_output_test {

using Bytes = std::vector<uint8_t>;

// A packet with the three rewritten fields in host order.
inline Bytes hostRtp(uint16_t seq, uint32_t ts, const Bytes& payload, bool marker = false,
                     uint32_t ssrc = 0x1234, uint8_t pt = 96) {
  Bytes p(12);
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | pt);
  std::memcpy(&p[2], &seq, 2);
  std::memcpy(&p[4], &ts, 4);
  std::memcpy(&p[8], &ssrc, 4);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// Rewrites a packet from the wire in place, as the TCP media session does.
inline void toHostOrder(Bytes& p) {
  if (p.size() < 12) return;
  uint16_t seq;
  uint32_t ts, ssrc;
  std::memcpy(&seq, &p[2], 2);
  std::memcpy(&ts, &p[4], 4);
  std::memcpy(&ssrc, &p[8], 4);
  seq = ntohs(seq);
  ts = ntohl(ts);
  ssrc = ntohl(ssrc);
  std::memcpy(&p[2], &seq, 2);
  std::memcpy(&p[4], &ts, 4);
  std::memcpy(&p[8], &ssrc, 4);
}

// Back-to-back records: u32 kind, u32 length, the packet; all big-endian.
inline void appendRecord(Bytes& stream, uint32_t kind, const Bytes& packet) {
  uint32_t k = htonl(kind), n = htonl(static_cast<uint32_t>(packet.size()));
  const auto* kb = reinterpret_cast<const uint8_t*>(&k);
  const auto* nb = reinterpret_cast<const uint8_t*>(&n);
  stream.insert(stream.end(), kb, kb + 4);
  stream.insert(stream.end(), nb, nb + 4);
  stream.insert(stream.end(), packet.begin(), packet.end());
}

struct Record {
  uint32_t kind;
  Bytes packet;
};

// The records of a stream; false on a malformed or over-long record.
inline bool readRecords(const Bytes& stream, std::vector<Record>& out) {
  size_t at = 0;
  while (at < stream.size()) {
    if (stream.size() - at < 8) return false;
    uint32_t k, n;
    std::memcpy(&k, &stream[at], 4);
    std::memcpy(&n, &stream[at + 4], 4);
    k = ntohl(k);
    n = ntohl(n);
    if (n > 2000 || stream.size() - at - 8 < n) return false;
    out.push_back({k, Bytes(stream.begin() + at + 8, stream.begin() + at + 8 + n)});
    at += 8 + n;
  }
  return true;
}

// NAL units of an Annex-B buffer without their start codes (3- or 4-byte).
inline std::vector<Bytes> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<Bytes> nals;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;  // a 4-byte code's leading zero
        nals.emplace_back(data + start, data + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX) nals.emplace_back(data + start, data + size);
  return nals;
}

}  // namespace media_output_test
