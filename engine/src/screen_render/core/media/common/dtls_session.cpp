/*
 * Runs one DTLS session over a UDP media socket: until the handshake is done datagrams are fed to
 * the library, afterwards they are decrypted in buffer_ and routed by payload type. The library
 * sends through dtlsSend, which takes its target from replyTo_, so the handshake, decrypt and
 * destructor paths set replyTo_ before the library may send. While doHandshake answers
 * kHandshaking, a repeating reactor timer drives it. With handle_ at 0, input is read and dropped.
 */
#include "core/media/common/dtls_session.h"

#include <ace/Reactor.h>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/common/dtls_sdk_intf.h"
#include "core/media/prenda/mp_pcclient_media_session.h"

namespace {
const char* errorText(int code) {
  const char* text = DtlsSdkIntf::instance().getErrorString(code);
  return text ? text : "unknown";
}
}  // namespace

DTLSSession::DTLSSession(ACE_Reactor* reactor) : reactor_(reactor) { LOG_I("DTLSSession init"); }

// The base class still exists here, so dtlsSend can use its socket while the library closes the
// session.
DTLSSession::~DTLSSession() {
  cancelHandshakeTimer();
  replyTo_ = handshakePeer_;  // a close_notify goes to the established session's port
  destroyDtlsSession();
}

bool DTLSSession::createDtlsSession() {
  int result = DtlsSdkIntf::instance().createSession(&DTLSSession::dtlsSend, this, &handle_);
  if (result != 0) {
    LOG_E("dtls_create_session failed: %s", errorText(result));
    handle_ = 0;
    return false;
  }
  return true;
}

void DTLSSession::destroyDtlsSession() {
  if (handle_ == 0) return;
  DtlsSdkIntf::instance().destroySession(handle_);
  handle_ = 0;
}

void DTLSSession::armHandshakeTimer() {
  // Each datagram that keeps the handshake running comes here, so a timer already armed is kept
  // and not doubled.
  if (!reactor_ || timerId_ != -1) return;
  // 50 ms becomes 50000 µs, both the first delay and the interval.
  const ACE_Time_Value every(0, kHandshakeTimerMs * 1000);
  timerId_ = reactor_->schedule_timer(this, nullptr, every, every);
}

void DTLSSession::cancelHandshakeTimer() {
  if (reactor_ && timerId_ != -1) reactor_->cancel_timer(timerId_);
  timerId_ = -1;
}

int DTLSSession::handle_timeout(const ACE_Time_Value&, const void*) {
  // The library starts no thread: its retransmissions run here, on "cm.iothread", until the
  // handshake completes, fails or times out.
  DtlsSdkIntf& dtls = DtlsSdkIntf::instance();
  if (handle_ == 0 || dtls.isHandshakeDone(handle_)) {
    cancelHandshakeTimer();
    return 0;
  }
  replyTo_ = handshakePeer_;
  if (dtls.doHandshake(handle_, nullptr, 0) != DtlsSdkIntf::kHandshaking) cancelHandshakeTimer();
  return 0;
}

int DTLSSession::dtlsSend(const uint8_t* data, int length, void* user) {
  auto* self = static_cast<DTLSSession*>(user);
  if (!self || self->socket_.get_handle() == ACE_INVALID_HANDLE || length <= 0) return -1;
  LOG_D("DTLS send len:%d ", length);
  // Only sources that passed the sender check are answered, so nothing goes to a stranger.
  const ACE_INET_Addr& to = self->replyTo_;
  if (self->allowedPeer_ != 0 && to.get_ip_address() != self->allowedPeer_) return -1;
  if (to.get_port_number() == 0) return -1;
  return static_cast<int>(self->socket_.send(data, static_cast<size_t>(length), to));
}

void DTLSSession::handshakeInput(uint32_t length) {
  DtlsSdkIntf& dtls = DtlsSdkIntf::instance();
  dtls.setPeerAddress(handle_, static_cast<const sockaddr*>(peer_.get_addr()),
                      static_cast<uint32_t>(peer_.get_addr_size()));
  replyTo_ = peer_;
  if (dtls.doHandshake(handle_, buffer_, length) != DtlsSdkIntf::kHandshaking) return;
  // Reached only on kHandshaking, so a datagram answered otherwise does not move the target of
  // retransmissions and later records.
  handshakePeer_ = peer_;
  armHandshakeTimer();
}

int DTLSSession::handle_input(ACE_HANDLE) {
  inputIdle_ = false;
  InputBudget budget;
  DtlsSdkIntf& dtls = DtlsSdkIntf::instance();
  // The budget bounds one pass, so a busy sender cannot hold the reactor thread.
  while (budget.open() && !stopRequested_) {
    int32_t n = receive(buffer_, budget);
    if (n < 1) break;
    idleTicks_ = 0;
    if (handle_ == 0) continue;
    if (!dtls.isHandshakeDone(handle_)) {
      handshakeInput(static_cast<uint32_t>(n));
      LOG_D("DTLS : handshaking, cipher_len:%d", n);
      continue;
    }
    replyTo_ = handshakePeer_.get_port_number() != 0 ? handshakePeer_ : peer_;
    int plain = dtls.read(handle_, buffer_, static_cast<uint32_t>(n));
    if (plain < 0) {
      LOG_BURST(unreadableLog_, LOG_WARN, "DTLS : dtls_read failed, cipher_len:%d err:%s", n,
                errorText(plain));
      continue;
    }
    if (plain == 0) {
      LOG_BURST(noPlaintextLog_, LOG_DEBUG, "DTLS : no plaintext (decrypt_len=%d cipher_len:%d)", plain, n);
      continue;
    }
    // Counts decrypted bytes, and does so before the payload type check, so unknown types count
    // too.
    if (owner_) owner_->statistics(isVideo_).addBytes(static_cast<uint32_t>(plain));
    // Two bytes are needed to read the RTP payload type, and the mask strips the marker bit: 0xE0
    // gives 96.
    if (plain < 2 || !sessionFor(buffer_[1] & 0x7f)) {
      LOG_BURST(unknownTypeLog_, LOG_DEBUG, "DTLS recv rtp_get_type payloadType: continue");
      continue;
    }
    route(buffer_, static_cast<uint32_t>(plain));
  }
  inputIdle_ = true;
  if (stopRequested_) LOG_I("DTLSSession::handle_input() is over---------------------");
  return 0;
}
