/*
 * Receives RTCP from the socket, filters it and hands it to the receiver of the main payload type,
 * remembering the sender's address once the packet is taken. send() then writes to that address,
 * so it returns -1 until a packet has been accepted. Input and sending run on different threads,
 * with peerLock_ guarding the address they share.
 */
#include "core/media/common/rtcp_event_hdr.h"

#include <sys/socket.h>

#include "common/logger.h"
#include "core/media/common/input_budget.h"
#include "core/media/common/rtp_session.h"
#include "core/media/common/udp_session.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "core/media/rtp/vie_receiver.h"

RtcpEventHdr::RtcpEventHdr(UdpSession* owner, const ACE_INET_Addr& local) : owner_(owner), local_(local) {}

RtcpEventHdr::~RtcpEventHdr() { socket_.close(); }

bool RtcpEventHdr::open() { return socket_.open(local_, AF_INET) == 0; }

int RtcpEventHdr::handle_input(ACE_HANDLE) {
  InputBudget budget;
  while (budget.open() && !stopRequested_) {
    ACE_INET_Addr from;
    ssize_t n = socket_.recv(buffer_, sizeof(buffer_), from);
    // An error or a zero-length datagram ends this round.
    if (n < 1) break;
    budget.charge(static_cast<int32_t>(n));
    if (!owner_->acceptRtcpFrom(from)) continue;
    if (!RtpHdrParser::IsRtcp(buffer_, static_cast<size_t>(n))) continue;
    RtpSession* session = owner_->sessionFor(owner_->mainPayloadType());
    if (!session || !session->rtpReceiver) continue;
    if (session->rtpReceiver->ReceivedRTCPPacket(buffer_, static_cast<size_t>(n)) != 0) continue;
    // Only an RTCP packet the module took moves the destination of the reports and NACKs.
    std::lock_guard<std::mutex> guard(peerLock_);
    peer_ = from;
    havePeer_ = true;
  }
  return 0;
}

bool RtcpEventHdr::hasPeer() {
  std::lock_guard<std::mutex> guard(peerLock_);
  return havePeer_;
}

int RtcpEventHdr::send(const uint8_t* data, uint32_t length) {
  ACE_INET_Addr to;
  {
    std::lock_guard<std::mutex> guard(peerLock_);
    if (!havePeer_) return -1;
    // Copied out so that the lock is not held during the socket call.
    to = peer_;
  }
  return static_cast<int>(socket_.send(data, length, to));
}
