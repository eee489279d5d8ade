#pragma once
// Builds and reads first-generation PDUs the way a sender does.
#include <cstring>
#include <string>

#include "core/ovixcast/pdu_header.h"
#include "core/ovixcast/prenda_pdu.h"

namespace gen1_test {

// A PDU with the given type and body bytes; bodyLength may claim a size other than the bytes given.
inline std::string rawPdu(uint32_t type, const std::string& body, uint32_t bodyLength) {
  PduHeader h{};
  PrendaPdu::initHeader(&h, type, 0, bodyLength);
  std::string out(PduHeader::kSize, '\0');
  PrendaPdu::encodeHeader(&out[0], out.size(), &h);
  return out + body;
}

inline std::string rawPdu(uint32_t type, const std::string& body) {
  return rawPdu(type, body, static_cast<uint32_t>(body.size()));
}

template <typename Body>
std::string pdu(PduType type, const Body& body, int (*encode)(char*, size_t, const Body*)) {
  std::string bytes(sizeof(Body), '\0');
  encode(&bytes[0], bytes.size(), &body);
  return rawPdu(static_cast<uint32_t>(type), bytes);
}

inline std::string loginPdu(const char* user, const char* auth) {
  LoginRqst r{};
  std::strncpy(r.user, user, sizeof(r.user));
  std::strncpy(r.auth, auth, sizeof(r.auth));
  return pdu(PduType::LoginRqst, r, &PrendaPdu::encodeLoginRqst);
}

inline std::string callOnlyPdu(PduType type, CallID id) {
  CallOnlyBody b{};
  b.callId = id;
  return pdu(type, b, &PrendaPdu::encodeHangupCallRqst);
}

inline std::string setupPdu(CallID id, uint32_t mediaType = 2) {
  SetupCallRqst r{};
  r.callId = id;
  r.media.type = mediaType;
  r.media.audioIp.ip = 0x0A000001;  // what the sender claims; the receiver puts the real address in
  std::strcpy(r.userInfo.IpAddr, "10.0.0.1");
  std::strcpy(r.userInfo.ueHostInfo, "sender-pc");
  return pdu(PduType::SetupCallRqst, r, &PrendaPdu::encodeSetupCallRqst);
}

}  // namespace gen1_test
