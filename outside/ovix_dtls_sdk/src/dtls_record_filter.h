#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovix_dtls {

// OpenSSL ends a session on some malformed records (an application record shorter than its
// cipher's nonce and tag, an unknown content type), and a datagram's source address is easy to
// forge. Records are checked here first, so one bad datagram is dropped instead of the session.
class DtlsRecordFilter {
 public:
  // minSealedLength: the smallest protected record of the negotiated cipher (nonce + tag).
  explicit DtlsRecordFilter(size_t minSealedLength) : minSealedLength_(minSealedLength) {}

  // False when the datagram is not a run of well-formed records: drop it whole. Otherwise kept
  // holds the records OpenSSL may see; a new ClientHello and plaintext alerts of an established
  // session are left out (the receiver never renegotiates).
  bool filterEstablished(const uint8_t* data, size_t length, std::vector<uint8_t>& kept) const;
  // The message sequence number of the plaintext ClientHello the datagram begins with (0 opens a
  // handshake, 1 returns the cookie), -1 when it begins with something else.
  static int clientHelloSequence(const uint8_t* data, size_t length);

  static constexpr size_t kHeaderLength = 13;

 private:
  size_t minSealedLength_;
};

}  // namespace ovix_dtls
