// A first-generation TCP byte stream: the session cuts it into PDUs (in reads
// of sizes taken from the first input byte), and each PDU body goes through
// every decoder.
#include <memory>

#include "core/ovixcast/pdu_bodies.h"
#include "core/ovixcast/pdu_header.h"
#include "core/ovixcast/prenda_pdu.h"
#include "core/ovixcast/session_base.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

namespace {

// Replays the input as a TCP stream into one session: the entry point passes it on in equal reads,
// the last one shorter if need be, and onPdu gets the PDUs cut from it. Decode runs one decoder on
// a zeroed struct and drops the result. The body goes to the decoders whatever type the header
// names, so each must cope with bytes meant for another message.
template <typename T>
void Decode(int (*decode)(const char*, size_t, T*), const char* body, size_t size) {
  T out{};
  (void)decode(body, size, &out);
}

class FuzzSession : public cm::SessionBase {
 public:
  FuzzSession() : SessionBase(nullptr, nullptr) {}

  int onPdu(const char* pdu, unsigned len) override {
    // Must hold before the header is peeked at, and it keeps the body size below from wrapping
    // round.
    FUZZ_CHECK(len >= PduHeader::kSize);
    FUZZ_CHECK(len == PduHeader::kSize + PrendaPdu::peekBodyLength(pdu));
    PduHeader header{};
    (void)PrendaPdu::decodeHeader(pdu, len, &header);
    (void)PrendaPdu::isType13Response(PrendaPdu::peekType(pdu));
    const char* body = pdu + PduHeader::kSize;
    const size_t size = len - PduHeader::kSize;
    Decode(&PrendaPdu::decodeCallID, body, size);
    Decode(&PrendaPdu::decodeAudioDesp, body, size);
    Decode(&PrendaPdu::decodeVideoDesp, body, size);
    Decode(&PrendaPdu::decodeIpInfo, body, size);
    Decode(&PrendaPdu::decodeMediaDesp, body, size);
    Decode(&PrendaPdu::decodeUserInfo, body, size);
    Decode(&PrendaPdu::decodeLoginRqst, body, size);
    Decode(&PrendaPdu::decodeLoginResp, body, size);
    Decode(&PrendaPdu::decodeSetupCallRqst, body, size);
    Decode(&PrendaPdu::decodeSetupCallResp, body, size);
    Decode(&PrendaPdu::decodeConnectCallRqst, body, size);
    Decode(&PrendaPdu::decodeModifyCallRqst, body, size);
    Decode(&PrendaPdu::decodeUpdateCallRqst, body, size);
    Decode(&PrendaPdu::decodeHangupCallRqst, body, size);
    Decode(&PrendaPdu::decodeIFrameRqst, body, size);
    Decode(&PrendaPdu::decodeHeartbeatRqst, body, size);
    return 0;
  }
  int onSessionClose(int) override { return 0; }
  // An oversized PDU closes the connection; there is none here.
  int onError(int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  if (size == 0) return 0;
  // Runs from 1 (byte 0) to 256 (byte 255), so the loop always advances. With a first byte of 2
  // and 7 bytes left, the reads are 3, 3 and 1.
  const unsigned read_size = 1u + data[0];
  // A new session for each input, so half a PDU left over from one run cannot change the next.
  auto session = std::make_shared<FuzzSession>();
  const char* p = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  while (left > 0) {
    const unsigned n = left < read_size ? static_cast<unsigned>(left) : read_size;
    session->onData(p, n);
    p += n;
    left -= n;
  }
  return 0;
}
