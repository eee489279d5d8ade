/*
 * Converts a datagram's source between socket addresses, OpenSSL's BIO_ADDR, cookie input bytes
 * and log text. Both assign() forms reset the object first, so a refused address leaves it empty
 * rather than half filled. Address and port stay in network order throughout; only text() converts
 * the port.
 */
#include "dtls_peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace ovix_dtls {

bool PeerAddress::assign(const sockaddr* address, size_t length) {
  *this = PeerAddress();
  if (!address || length < sizeof(sa_family_t)) return false;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    // Copied out rather than cast, as the caller's buffer need not be aligned for a sockaddr_in.
    std::memcpy(&in, address, sizeof(in));
    family_ = AF_INET;
    port_ = in.sin_port;
    addressLength_ = sizeof(in.sin_addr);
    std::memcpy(address_, &in.sin_addr, addressLength_);
    return true;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof(in6));
    family_ = AF_INET6;
    port_ = in6.sin6_port;
    addressLength_ = sizeof(in6.sin6_addr);
    std::memcpy(address_, &in6.sin6_addr, addressLength_);
    return true;
  }
  return false;
}

bool PeerAddress::assign(const BIO_ADDR* address) {
  *this = PeerAddress();
  if (!address) return false;
  int family = BIO_ADDR_family(address);
  if (family != AF_INET && family != AF_INET6) return false;
  size_t length = 0;
  // The first call only asks for the length, so an address larger than the 16-byte array is
  // refused before anything is written.
  if (BIO_ADDR_rawaddress(address, nullptr, &length) != 1 || length > sizeof(address_)) return false;
  BIO_ADDR_rawaddress(address, address_, &length);
  family_ = family;
  addressLength_ = length;
  port_ = BIO_ADDR_rawport(address);
  return true;
}

bool PeerAddress::copyTo(BIO_ADDR* address) const {
  if (empty() || !address) return false;
  return BIO_ADDR_rawmake(address, family_, address_, addressLength_, port_) == 1;
}

bool PeerAddress::operator==(const PeerAddress& other) const {
  // Comparing the lengths first keeps memcmp to bytes that both sides filled; two empty addresses
  // are equal.
  return family_ == other.family_ && port_ == other.port_ && addressLength_ == other.addressLength_ &&
         std::memcmp(address_, other.address_, addressLength_) == 0;
}

// Writes 4 + 4 = 8 bytes for IPv4 and 4 + 16 = 20 for IPv6, so out needs room for kMaxBytes.
size_t PeerAddress::bytes(uint8_t* out) const {
  if (empty()) return 0;
  out[0] = static_cast<uint8_t>(family_ >> 8);
  out[1] = static_cast<uint8_t>(family_);
  std::memcpy(out + 2, &port_, sizeof(port_));
  std::memcpy(out + 4, address_, addressLength_);
  return 4 + addressLength_;
}

std::string PeerAddress::text() const {
  if (empty()) return "unknown peer";
  char address[INET6_ADDRSTRLEN] = {};
  inet_ntop(family_, address_, address, sizeof(address));
  // The brackets keep an IPv6 address's own colons apart from the one before the port.
  return (family_ == AF_INET6 ? "[" + std::string(address) + "]" : std::string(address)) + ":" +
         std::to_string(ntohs(port_));
}

}  // namespace ovix_dtls
