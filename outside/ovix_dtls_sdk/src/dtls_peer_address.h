#pragma once
#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr;

namespace ovix_dtls {

// A datagram's source: an IPv4 or IPv6 address and port in network byte order. Empty when the
// host did not say where a datagram came from.
class PeerAddress {
 public:
  PeerAddress() = default;
  // False (and empty) for anything but a whole sockaddr_in or sockaddr_in6.
  bool assign(const sockaddr* address, size_t length);
  bool assign(const BIO_ADDR* address);
  // Fills a BIO_ADDR as a datagram BIO reports its peer; false when empty.
  bool copyTo(BIO_ADDR* address) const;

  bool empty() const { return family_ == 0; }
  bool operator==(const PeerAddress& other) const;
  bool operator!=(const PeerAddress& other) const { return !(*this == other); }

  // Family, port and address as the cookie covers them; 0 bytes when empty.
  static constexpr size_t kMaxBytes = 2 + 2 + 16;
  size_t bytes(uint8_t* out) const;
  // "address:port" for log lines.
  std::string text() const;

 private:
  int family_ = 0;
  uint16_t port_ = 0;  // network order
  uint8_t address_[16] = {};
  size_t addressLength_ = 0;
};

}  // namespace ovix_dtls
