#pragma once
// RTP datagrams kept in a pcap file: read from a capture of one UDP flow (Ethernet, Linux
// cooked, raw IP or loopback link layer) and written as Ethernet/IPv4/UDP frames.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CapturedDatagram {
  int64_t timeUs = 0;          // capture time
  std::vector<uint8_t> bytes;  // the UDP payload
};

// The UDP payloads of every IPv4 datagram in the file, in file order; empty and an error text
// when the file cannot be read.
std::vector<CapturedDatagram> readCapture(const std::string& path, std::string* error);
// Writes the datagrams as sent from 127.0.0.1:srcPort to 127.0.0.1:dstPort.
bool writeCapture(const std::string& path, const std::vector<CapturedDatagram>& datagrams, uint16_t srcPort,
                  uint16_t dstPort, std::string* error);

}  // namespace bench
