/*
 * Inspects DTLS record headers without decrypting anything. One method sorts the records of a
 * datagram on an established session into kept, dropped or grounds to refuse the whole datagram;
 * the other recognises an initial ClientHello and reads its message sequence.
 */
#include "dtls_record_filter.h"

namespace ovix_dtls {
namespace {
constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kApplicationData = 23;
constexpr uint8_t kClientHello = 1;
}  // namespace

bool DtlsRecordFilter::filterEstablished(const uint8_t* data, size_t length,
                                         std::vector<uint8_t>& kept) const {
  // On a false return kept may already hold earlier records of the datagram, so it counts only
  // when the answer is true.
  kept.clear();
  size_t at = 0;
  while (at < length) {
    if (length - at < kHeaderLength) return false;
    const uint8_t* record = data + at;
    uint8_t type = record[0];
    uint16_t epoch = static_cast<uint16_t>(record[3] << 8 | record[4]);
    // The length is big-endian: bytes 0x01 0x2c give a body of 300.
    size_t body = static_cast<size_t>(record[11] << 8 | record[12]);
    if (record[1] != 0xfe || length - at - kHeaderLength < body) return false;
    bool keep = true;
    switch (type) {
      case kChangeCipherSpec:
        if (body != 1) return false;
        break;
      case kAlert:
      case kHandshake:
      case kApplicationData:
        if (epoch != 0) {
          if (body < minSealedLength_) return false;
        } else if (type == kApplicationData) {
          return false;
        } else if (type == kAlert) {
          keep = false;  // after the handshake alerts come protected
        } else if (body > 0 && record[kHeaderLength] == kClientHello) {
          // Only this record is dropped; other unprotected handshake records, and the rest of the
          // datagram, still pass.
          keep = false;
        }
        break;
      default:
        return false;
    }
    if (keep) kept.insert(kept.end(), record, record + kHeaderLength + body);
    at += kHeaderLength + body;
  }
  return true;
}

int DtlsRecordFilter::clientHelloSequence(const uint8_t* data, size_t length) {
  // The handshake header: type, 3 bytes of length, 2 bytes of message sequence.
  constexpr size_t kSequenceAt = kHeaderLength + 4;
  // Only the first record is looked at, and it must be in epoch 0, where records are unprotected
  // and the type byte is readable.
  if (length < kSequenceAt + 2 || data[0] != kHandshake || data[3] != 0 || data[4] != 0 ||
      data[kHeaderLength] != kClientHello)
    return -1;
  return data[kSequenceAt] << 8 | data[kSequenceAt + 1];
}

}  // namespace ovix_dtls
