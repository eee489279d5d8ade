#pragma once
#include <cstdint>

#include "core/media/common/udp_session.h"
#include "shared_base/burst_log.h"

class ACE_Reactor;

// A UDP media socket whose medium arrives DTLS-protected: the sender opens the handshake on
// the media port, then every datagram is decrypted in place before the usual routing. RTCP
// stays in the clear on port + 1. The library binds the handshake to the port whose ClientHello
// returned a valid cookie; its answers go to the datagram's source, its retransmissions and
// everything after the handshake to that port.
class DTLSSession : public UdpSession {
 public:
  // How often the library's retransmission timers are driven while the handshake runs.
  static constexpr int kHandshakeTimerMs = 50;

  explicit DTLSSession(ACE_Reactor* reactor);
  ~DTLSSession() override;

  bool createDtlsSession();
  void destroyDtlsSession();
  int handle_input(ACE_HANDLE handle) override;
  int handle_timeout(const ACE_Time_Value& current, const void* arg) override;

  // The library's send callback: its records go to the sender of the set-up only.
  static int dtlsSend(const uint8_t* data, int length, void* user);

  uint64_t dtlsHandle() const { return handle_; }
  bool handshakeTimerArmed() const { return timerId_ != -1; }

 private:
  // One datagram of a handshake from peer_; arms the timer while the library says one runs.
  void handshakeInput(uint32_t length);
  void armHandshakeTimer();
  void cancelHandshakeTimer();

  uint64_t handle_ = 0;
  ACE_Reactor* reactor_;
  long timerId_ = -1;
  // The source of the handshake under way or done; port 0 before the first.
  ACE_INET_Addr handshakePeer_;
  // Where the library's records go during the current call into it.
  ACE_INET_Addr replyTo_;
  // Lines a peer can trigger per record.
  ovix_base::BurstLog unreadableLog_;
  ovix_base::BurstLog noPlaintextLog_;
  ovix_base::BurstLog unknownTypeLog_;
};
