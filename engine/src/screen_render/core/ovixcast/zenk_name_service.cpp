/*
 * Answers each valid name request with one fixed 384-byte reply. open() binds the socket and
 * registers it with the reactor, which then calls handle_input for each readable event. That
 * method reads one datagram, asks the info source for the current settings, checks size and magic,
 * and sends the reply to the sender's address. Requests that fail a check, or arrive while the
 * receiver is not discoverable, get no answer.
 */
#include "core/ovixcast/zenk_name_service.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/logger.h"
#include "core/media/base/byte_io.h"

namespace cm {
namespace {

// Reply layout: offsets of the big-endian fields and NUL-padded texts.
constexpr size_t kReplyProtocol = 4;
constexpr size_t kReplyReqSeq = 8;
// The fields lie back to back: 12 + 64 bytes of devSeq_ = 76, + 256 = 332, + 40 = 372, + 2 for the
// port = 374, + 3 * 2 for the version = 380, + 4 = kReplySize.
constexpr size_t kReplyDevSeq = 12;
constexpr size_t kReplyName = 76;
constexpr size_t kNameSize = 256;
constexpr size_t kReplyServiceIp = 332;
constexpr size_t kServiceIpSize = 40;
constexpr size_t kReplyPort = 372;
constexpr size_t kReplyVersion = 374;
constexpr size_t kReplyMask = 380;
constexpr size_t kVersionSize = 64;
constexpr uint16_t kVersion[3] = {2, 0, 3};
constexpr char kServiceIp[] = "0.0.0.0";

uint32_t readBe32(const uint8_t* p) { return ReadBigEndian32(p); }

void writeBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void writeBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Copies at most size - 1 bytes so the field always ends with a NUL.
void writeText(uint8_t* field, size_t size, const char* text) {
  // The rest of the field is not written, so the closing NUL depends on the caller passing a
  // zeroed buffer.
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
}

}  // namespace

ZenkNameService::ZenkNameService(ZenkNameInfoSource info, ACE_Reactor* reactor)
    : localAddr_(kPort, static_cast<ACE_UINT32>(INADDR_ANY)), info_(std::move(info)) {
  this->reactor(reactor);
}

ZenkNameService::~ZenkNameService() { close(); }

bool ZenkNameService::open() {
  int ret = socket_.open(localAddr_, PF_INET, 0, 0);
  if (ret != 0) {
    LOG_E("open socket error ret:%d", ret);
    return false;
  }
  if (socket_.get_handle() == ACE_INVALID_HANDLE) {
    LOG_E("open socket error");
    return false;
  }
  // devSeq_ is filled only after this registration, which relies on open() running on the reactor
  // thread: no request can be handled in between.
  if (!reactor() || reactor()->register_handler(this, ACE_Event_Handler::READ_MASK) != 0) {
    LOG_E("register_handler error");
    return false;
  }
  registered_ = true;
  snprintf(devSeq_, sizeof(devSeq_), "Zenk-%02x-%02x-%02x-%02x-%02x-%02x", 0xff, 0xff, 0xff, 0xff, 0xff,
           0xff);
  LOG_D("ZenkNameService open, LSOCK fd=%d devSeq=%s", static_cast<int>(socket_.get_handle()), devSeq_);
  return true;
}

void ZenkNameService::close() {
  // Deregistration comes before the socket closes because the reactor uses get_handle().
  // registered_ makes a repeated call skip it, as when the destructor follows an explicit close().
  if (registered_ && reactor()) {
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  registered_ = false;
  socket_.close();
}

ACE_HANDLE ZenkNameService::get_handle() const { return socket_.get_handle(); }

int ZenkNameService::handle_input(ACE_HANDLE /*handle*/) {
  uint8_t request[kMaxDatagram];
  ACE_INET_Addr peer;
  // MSG_TRUNC reports the datagram's real length, so one larger than the buffer is seen and dropped.
  ssize_t received = socket_.recv(request, sizeof(request), peer, MSG_TRUNC);
  // Returning 0 keeps the handler registered; -1 would make ACE remove it.
  if (received < 0) return 0;
  char peerText[128] = {};
  peer.addr_to_string(peerText, sizeof(peerText));

  // Read after the datagram was taken from the socket, so an ignored request does not keep the
  // socket readable. Without an info source the default applies, which is not discoverable.
  ZenkNameInfo info = info_ ? info_() : ZenkNameInfo{};
  if (!info.discoverable) return 0;
  if (static_cast<size_t>(received) > kMaxDatagram) {
    LOG_D("drop datagram of %zd bytes from %s", received, peerText);
    return 0;
  }
  // Fields past the end of a short datagram would be read from an earlier request's bytes.
  if (static_cast<size_t>(received) < kRequestSize) {
    LOG_D("drop short request len:%zd peerAddr:%s", received, peerText);
    return 0;
  }

  uint32_t magic = readBe32(request);
  uint32_t protocol = readBe32(request + 4);
  uint32_t reqSeq = readBe32(request + 8);
  int32_t clientType = static_cast<int32_t>(readBe32(request + 12));
  // One extra zero byte terminates a version text that fills its whole field.
  char version[kVersionSize + 1] = {};
  memcpy(version, request + 16, kVersionSize);
  if (magic != kRequestMagic) {
    LOG_W("invalid req.clientType:%d,version:%.64s", clientType, version);
    return 0;
  }

  // Protocol 2 gets basePort + 2, for example 8190 for 8188; any other value gets basePort itself
  // and protocol 0 in the reply.
  bool secondGeneration = protocol == 2;
  uint16_t port = static_cast<uint16_t>(secondGeneration ? info.basePort + 2 : info.basePort);
  // Tells only whether a pin is set; the pin itself is not sent.
  uint32_t mask = info.pin.empty() ? 0u : 1u;
  // Zeroed so that the text fields are NUL-padded and no stack bytes leave with the reply.
  uint8_t reply[kReplySize] = {};
  writeBe32(reply, kReplyMagic);
  writeBe32(reply + kReplyProtocol, secondGeneration ? 2u : 0u);
  writeBe32(reply + kReplyReqSeq, reqSeq);
  writeText(reply + kReplyDevSeq, sizeof(devSeq_), devSeq_);
  writeText(reply + kReplyName, kNameSize, info.deviceName.c_str());
  writeText(reply + kReplyServiceIp, kServiceIpSize, kServiceIp);
  writeBe16(reply + kReplyPort, port);
  for (size_t i = 0; i < 3; ++i) writeBe16(reply + kReplyVersion + 2 * i, kVersion[i]);
  writeBe32(reply + kReplyMask, mask);

  // The result is only logged; a failed send is not repeated.
  ssize_t sent = socket_.send(reply, sizeof(reply), peer);
  LOG_D("send msg len:%d peerAddr:%s reqSeq:%d serviceIp:%s port:%d version:%d.%d.%d devSeq:%s mask:%u",
        static_cast<int>(sent), peerText, static_cast<int>(reqSeq), kServiceIp, port, kVersion[0],
        kVersion[1], kVersion[2], devSeq_, mask);
  return 0;
}

}  // namespace cm
