/*
 * Converts between pcap files and lists of UDP payloads with their capture times. Reading finds
 * the IPv4 header by link type, steps over the IP and UDP headers using the lengths they carry,
 * and skips each frame that fails a check on the way. Writing builds an Ethernet, IPv4 and UDP
 * header around each payload, a layout that the reading side accepts. libpcap handles are held in
 * unique_ptrs, so every return path closes them.
 */
#include "rtp_capture_file.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cstring>
#include <memory>

namespace bench {

namespace {

constexpr int kLinkTypeSll2 = 276;

struct PcapCloser {
  void operator()(pcap_t* p) const { pcap_close(p); }
};
struct DumperCloser {
  void operator()(pcap_dumper_t* d) const { pcap_dump_close(d); }
};

// Offset of the IPv4 header in a frame of the given link type, or -1 when it carries no IPv4.
int ipOffset(int linkType, const uint8_t* frame, uint32_t length) {
  // Each link type keeps its protocol number in a different place; 0x0800 means IPv4. A
  // VLAN-tagged Ethernet frame has another value at bytes 12 and 13 and gives -1. The loopback and
  // raw types are not examined here, so the caller still has to check the IP version.
  switch (linkType) {
    case DLT_EN10MB:
      if (length < 14 || frame[12] != 0x08 || frame[13] != 0x00) return -1;
      return 14;
    case DLT_LINUX_SLL:
      if (length < 16 || frame[14] != 0x08 || frame[15] != 0x00) return -1;
      return 16;
    case kLinkTypeSll2:
      if (length < 20 || frame[0] != 0x08 || frame[1] != 0x00) return -1;
      return 20;
    case DLT_NULL:
    case DLT_LOOP:
      return length >= 4 ? 4 : -1;
    case DLT_RAW:
      return 0;
    default:
      return -1;
  }
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// One's complement sum of 16-bit big-endian words, with carries folded back in: 0x1fffe becomes
// 0xfffe + 1 = 0xffff, and the result is 0. The checksum field must be zero while this runs.
uint16_t ipChecksum(const uint8_t* header, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

std::vector<CapturedDatagram> readCapture(const std::string& path, std::string* error) {
  char message[PCAP_ERRBUF_SIZE] = {};
  std::unique_ptr<pcap_t, PcapCloser> pcap(
      pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, message));
  std::vector<CapturedDatagram> out;
  if (!pcap) {
    if (error) *error = message;
    return out;
  }
  const int linkType = pcap_datalink(pcap.get());
  pcap_pkthdr* header = nullptr;
  const u_char* frame = nullptr;
  int rc;
  // 1 means a packet was read; the end of the file and an error both end the loop, and only the
  // error gives -1.
  while ((rc = pcap_next_ex(pcap.get(), &header, &frame)) == 1) {
    const int ip = ipOffset(linkType, frame, header->caplen);
    // The sign test must come first: -1 cast to unsigned plus 20 wraps to 19, which nearly any
    // frame would pass.
    if (ip < 0 || header->caplen < static_cast<uint32_t>(ip) + 20) continue;
    const uint8_t* iph = frame + ip;
    if ((iph[0] >> 4) != 4 || iph[9] != 17) continue;  // IPv4 and UDP only
    // The low four bits count 32-bit words, so 0x46 means 24 bytes: the basic 20 and 4 of options.
    const uint32_t ihl = (iph[0] & 0x0f) * 4u;
    const uint32_t udpAt = static_cast<uint32_t>(ip) + ihl;
    if (header->caplen < udpAt + 8) continue;
    const uint8_t* udp = frame + udpAt;
    // The payload size comes from the UDP header and not from the captured length, because short
    // Ethernet frames can end in padding.
    const uint32_t udpLength = static_cast<uint32_t>(udp[4] << 8 | udp[5]);
    if (udpLength < 8 || header->caplen < udpAt + udpLength) continue;  // cut short by the snap length
    CapturedDatagram d;
    d.timeUs = static_cast<int64_t>(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
    // Copied, because libpcap may reuse the frame's memory at the next read. A UDP length of 8
    // gives an empty payload, which is kept.
    d.bytes.assign(udp + 8, udp + udpLength);
    out.push_back(std::move(d));
  }
  // Datagrams read before the error are still returned, so a non-empty result can come with an
  // error text.
  if (rc == -1 && error) *error = pcap_geterr(pcap.get());
  return out;
}

bool writeCapture(const std::string& path, const std::vector<CapturedDatagram>& datagrams, uint16_t srcPort,
                  uint16_t dstPort, std::string* error) {
  std::unique_ptr<pcap_t, PcapCloser> dead(pcap_open_dead(DLT_EN10MB, 65535));
  if (!dead) {
    if (error) *error = "pcap_open_dead failed";
    return false;
  }
  std::unique_ptr<pcap_dumper_t, DumperCloser> dumper(pcap_dump_open(dead.get(), path.c_str()));
  if (!dumper) {
    if (error) *error = pcap_geterr(dead.get());
    return false;
  }
  std::vector<uint8_t> frame;
  uint16_t ipId = 0;
  for (const CapturedDatagram& d : datagrams) {
    const size_t udpLength = 8 + d.bytes.size();
    const size_t ipLength = 20 + udpLength;
    // For a 1200-byte payload this is 14 + 20 + 8 + 1200 = 1242 bytes. Zeroing the whole buffer
    // also clears what the previous datagram left, and fields not set below rely on it.
    frame.assign(14 + ipLength, 0);
    uint8_t* eth = frame.data();
    eth[12] = 0x08;  // IPv4; both MAC addresses zero, as on loopback
    uint8_t* ip = eth + 14;
    ip[0] = 0x45;
    put16(ip + 2, static_cast<uint16_t>(ipLength));
    put16(ip + 4, ipId++);
    ip[6] = 0x40;  // don't fragment
    ip[8] = 64;
    ip[9] = 17;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(ip + 12, &loopback, 4);
    std::memcpy(ip + 16, &loopback, 4);
    // Done after all other header fields are set, since the sum covers them; its own field is
    // still zero from the assign.
    put16(ip + 10, ipChecksum(ip, 20));
    uint8_t* udp = ip + 20;
    put16(udp, srcPort);
    put16(udp + 2, dstPort);
    put16(udp + 4, static_cast<uint16_t>(udpLength));  // checksum 0: none, as IPv4 allows
    std::memcpy(udp + 8, d.bytes.data(), d.bytes.size());
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(d.timeUs / 1000000);
    header.ts.tv_usec = static_cast<suseconds_t>(d.timeUs % 1000000);
    header.caplen = header.len = static_cast<uint32_t>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper.get()), &header, frame.data());
  }
  // pcap_dump returns nothing, so a failure to write buffered data is looked for here.
  if (pcap_dump_flush(dumper.get()) != 0) {
    if (error) *error = "writing " + path + " failed";
    return false;
  }
  return true;
}

}  // namespace bench
