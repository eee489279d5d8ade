#pragma once
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/media/common/input_budget.h"
#include "core/media/rtp/rtp_feedback.h"
#include "core/media/rtp/send_rtcp.h"
#include "shared_base/burst_log.h"

class Clock;
class MPPCClientMediaSession;
class RtcpEventHdr;
class RtpSession;
class VCMTiming;
struct RtpReactorHandle;
namespace rtcp {
class RtpRtcp;
}

// One medium's RTP socket on "cm.iothread": bounded input passes, routing by payload type,
// and, for video with RTCP, the RTCP socket on port + 1 and the RTCP transport of the module.
class UdpSession : public ACE_Event_Handler, public SendRtcp, public RtpFeedback {
 public:
  static constexpr uint32_t kDatagramSize = 1500;
  static constexpr int kRcvBuf = 0x40000;
  static constexpr int kRtcpCopies = 10;

  UdpSession();
  ~UdpSession() override;
  UdpSession(const UdpSession&) = delete;
  UdpSession& operator=(const UdpSession&) = delete;

  ACE_HANDLE get_handle() const override;
  int handle_input(ACE_HANDLE handle) override;

  // One datagram as read from the socket (the benchmark feeds captured ones here).
  void inputDatagram(uint8_t* data, uint32_t length);
  bool liveCheck();
  void stopInput();
  // From the threads of the RTCP module, the jitter buffer and the estimator.
  int SendRtcpPacket(const uint8_t* data, uint32_t length) override;

  int32_t OnInitializeDecoder(uint8_t payloadType, const char payloadName[kRtpPayloadNameSize],
                              int32_t frequency, size_t channels, uint32_t rate) override;
  void OnIncomingSSRCChanged(uint32_t ssrc) override;
  void OnIncomingCSRCChanged(uint32_t csrc, bool added) override;

  // RTP and RTCP are taken only from this IPv4 address (host order) and RTCP is sent only
  // there; 0 accepts any source.
  void setAllowedPeer(uint32_t hostOrderIp) { allowedPeer_ = hostOrderIp; }
  void setOwner(MPPCClientMediaSession* owner) { owner_ = owner; }
  MPPCClientMediaSession* owner() const { return owner_; }
  void setIdleLimit(int32_t limit) { idleLimit_ = limit; }
  void setMainPayloadType(uint8_t type) { mainPayloadType_ = type; }
  uint8_t mainPayloadType() const { return mainPayloadType_; }
  bool isVideo() const { return isVideo_; }
  int32_t rtcpFlag() const { return rtcpFlag_; }
  bool hasRtcp() const { return rtcp_ != nullptr; }
  RtcpEventHdr* rtcpHandler() const { return rtcp_; }
  uint16_t localPort() const;

  std::map<uint8_t, RtpSession*>& payloadTypes() { return payloadTypes_; }
  RtpSession* sessionFor(uint8_t payloadType) const;
  Clock* clock() const { return clock_; }
  VCMTiming* timing() const { return timing_.get(); }
  void setTiming(std::unique_ptr<VCMTiming> timing);
  std::shared_ptr<rtcp::RtpRtcp>& rtpRtcp() { return rtpRtcp_; }

  // The RTCP socket's source check and the peer it answers.
  bool acceptRtcpFrom(const ACE_INET_Addr& from);

 protected:
  friend UdpSession* createUdpSession(RtpReactorHandle*, const ACE_INET_Addr&, bool, bool, bool, int32_t);
  friend void registerUdpSession(RtpReactorHandle*, UdpSession*);
  friend void destroySession(RtpReactorHandle*, UdpSession*);

  // Reads one datagram into buffer, charging budget for it and for every datagram dropped
  // on the way; the length, 0 when nothing is left or the budget is spent, or -1.
  int32_t receive(uint8_t* buffer, InputBudget& budget);
  // What every datagram of a pass goes through after it was read (and, for DTLS, decrypted).
  void route(uint8_t* data, uint32_t length);
  void countStatistics(uint16_t sequence);

  ACE_SOCK_Dgram socket_;
  ACE_INET_Addr peer_;
  std::map<uint8_t, RtpSession*> payloadTypes_;
  int32_t idleTicks_ = 0;
  int32_t idleLimit_ = 3;
  bool firstPacketLog_ = true;
  bool firstSequence_ = true;
  Clock* clock_;
  std::unique_ptr<VCMTiming> timing_;
  uint8_t buffer_[kDatagramSize] = {};
  MPPCClientMediaSession* owner_ = nullptr;
  std::shared_ptr<rtcp::RtpRtcp> rtpRtcp_;
  bool stopRequested_ = false;
  bool inputIdle_ = true;
  RtcpEventHdr* rtcp_ = nullptr;
  bool isVideo_ = false;
  int32_t rtcpFlag_ = 0;
  uint8_t mainPayloadType_ = 96;
  uint16_t previousSeq_ = 0;
  uint16_t lastSeq_ = 0;
  uint32_t allowedPeer_ = 0;
  // Drops are logged once per burst, not per datagram.
  uint32_t droppedForeign_ = 0;
  uint32_t droppedOversized_ = 0;
  ovix_base::BurstLog foreignSsrcLog_;
  ovix_base::BurstLog rtpRefusedLog_;
  ovix_base::BurstLog ssrcChangeLog_;
};

// Null on failure. A DTLS session when enableDtls is set.
UdpSession* createUdpSession(RtpReactorHandle* handle, const ACE_INET_Addr& local, bool registerIt,
                             bool isVideo, bool enableDtls, int32_t rtcpFlag);
void registerUdpSession(RtpReactorHandle* handle, UdpSession* session);
// Removes the handlers, stops input and the receive chain's threads, and deletes the session.
void destroySession(RtpReactorHandle* handle, UdpSession* session);
