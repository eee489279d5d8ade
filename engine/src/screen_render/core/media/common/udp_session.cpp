/*
 * Reads RTP datagrams in bounded passes and sorts them by payload type into RtpSession objects. A
 * packet that passes the checks is copied into its session's list; what the list then releases is
 * counted and goes either through the video receiver and its decode step or to the session's
 * callback. Silence is judged by liveCheck() from a tick counter that inputDatagram() clears. The
 * session owns its RtpSession objects, the RTCP handler and the timing object, and its destructor
 * stops their threads before it frees them.
 */
#include "core/media/common/udp_session.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/byte_io.h"
#include "core/media/base/clock.h"
#include "core/media/common/rtcp_event_hdr.h"
#include "core/media/common/rtp_fixed_header.h"
#include "core/media/common/rtp_session.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/video_receiver.h"
#include "core/media/prenda/mp_pcclient_media_session.h"
#include "core/media/remote_bitrate_estimator/remote_estimator_proxy.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/vie_receiver.h"

UdpSession::UdpSession() : clock_(Clock::GetRealTimeClock()) {}

UdpSession::~UdpSession() {
  socket_.close();
  if (rtcp_) rtcp_->stopInput();
  // Every thread that could call back into this session ends before anything is freed.
  if (rtpRtcp_) rtpRtcp_->Stop();
  // For each session the threads stop before the delete, because they work on objects the
  // RtpSession holds. The map is cleared afterwards, as its pointers are then dangling.
  for (auto& entry : payloadTypes_) {
    RtpSession* session = entry.second;
    if (session->remoteEstimator) session->remoteEstimator->Stop();
    if (session->videoReceiver) session->videoReceiver->StopProcess();
    if (session->rtpReceiver) session->rtpReceiver->StopReceive();
    delete session;
  }
  payloadTypes_.clear();
  // The RTCP handler goes only after the module and the receive chain have stopped, since their
  // threads reach it through SendRtcpPacket().
  if (rtcp_) {
    rtcp_->closeSocket();
    delete rtcp_;
    rtcp_ = nullptr;
  }
  timing_.reset();
  rtpRtcp_.reset();
}

ACE_HANDLE UdpSession::get_handle() const { return socket_.get_handle(); }

uint16_t UdpSession::localPort() const {
  ACE_INET_Addr local;
  socket_.get_local_addr(local);
  return local.get_port_number();
}

RtpSession* UdpSession::sessionFor(uint8_t payloadType) const {
  auto it = payloadTypes_.find(payloadType);
  return it == payloadTypes_.end() ? nullptr : it->second;
}

void UdpSession::setTiming(std::unique_ptr<VCMTiming> timing) { timing_ = std::move(timing); }

int32_t UdpSession::receive(uint8_t* buffer, InputBudget& budget) {
  while (budget.open()) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC reports a datagram's real length, so one cut short is recognised and dropped.
    ssize_t n = ::recvfrom(socket_.get_handle(), buffer, kDatagramSize, MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Either result ends the pass in handle_input(). On a non-blocking socket -1 is also the
    // ordinary sign that nothing is left to read, so it is not logged.
    if (n < 1) return n < 0 ? -1 : 0;
    // Charged before the checks below, so a long run of datagrams that are all dropped still uses
    // up the budget and cannot hold the I/O thread in this loop.
    budget.charge(static_cast<int32_t>(n));
    if (allowedPeer_ != 0 && ntohl(from.sin_addr.s_addr) != allowedPeer_) {
      if (droppedForeign_++ % 1000 == 0)
        LOG_W("datagram from a host other than the sender dropped (%u so far)", droppedForeign_);
      continue;
    }
    if (static_cast<size_t>(n) > kDatagramSize) {
      if (droppedOversized_++ % 1000 == 0)
        LOG_W("datagram of %d bytes exceeds %u and was dropped (%u so far)", static_cast<int>(n),
              kDatagramSize, droppedOversized_);
      continue;
    }
    peer_.set(&from, sizeof(from));
    return static_cast<int32_t>(n);
  }
  return 0;
}

int UdpSession::handle_input(ACE_HANDLE) {
  inputIdle_ = false;
  InputBudget budget;
  while (budget.open() && !stopRequested_) {
    int32_t n = receive(buffer_, budget);
    if (n < 1) break;
    inputDatagram(buffer_, static_cast<uint32_t>(n));
  }
  inputIdle_ = true;
  if (stopRequested_) LOG_I("UdpSession::handle_input() is over---------------------");
  // 0 keeps the handler registered with the reactor, whatever ended the pass. Datagrams left
  // behind by a spent budget wait in the socket for the next call.
  return 0;
}

void UdpSession::inputDatagram(uint8_t* data, uint32_t length) {
  // Bytes are counted and the idle counter is cleared before routing, so a datagram that route()
  // drops for its payload type or SSRC still marks the stream as alive.
  if (owner_) owner_->statistics(isVideo_).addBytes(length);
  idleTicks_ = 0;
  route(data, length);
}

void UdpSession::route(uint8_t* data, uint32_t length) {
  if (length < 2) return;
  // The top bit of the second byte is the RTP marker and not part of the type: 0xE0 gives payload
  // type 96.
  uint8_t payloadType = data[1] & 0x7f;
  RtpSession* session = sessionFor(payloadType);
  if (!session) return;
  if (session->expectedSsrc() != 0 && length >= 12) {
    uint32_t ssrc = ReadBigEndian32(data + 8);
    if (ssrc != session->expectedSsrc()) {
      LOG_BURST(foreignSsrcLog_, LOG_WARN, "pac invalid not target ssrc ssrc:0x%x exp_ssrc:0x%x", ssrc,
                session->expectedSsrc());
      return;
    }
  }
  // The packet needs its own copy because it may wait in the list while the caller's buffer is
  // refilled with the next datagram.
  auto packet = std::make_unique<RtpPacketBuffer>();
  std::memcpy(packet->data.get(), data, length);
  packet->length = length;
  insertPacketToList(session, std::move(packet));
  if (firstPacketLog_) {
    LOG_D("recv first rtp Pac");
    firstPacketLog_ = false;
  }
  const bool video = payloadType == 96 || payloadType == 123;
  // One arrival may release no packet or several, so the list is drained until it returns null.
  while (auto next = getPacketFromList(session, video, video)) {
    uint8_t* p = next->data.get();
    uint16_t seq;
    // A plain copy without a byte swap: the header of a packet leaving the list is in host order.
    // toNetworkOrder() turns it back for the video receiver, while the callback branch passes it
    // on in host order.
    std::memcpy(&seq, p + 2, 2);
    countStatistics(seq);
    if (video) {
      rtp_fixed_header::toNetworkOrder(p);
      if (!session->rtpReceiver) continue;
      if (session->rtpReceiver->ReceivedRTPPacket(p, next->length, next->packetTime) == -1) {
        LOG_BURST(rtpRefusedLog_, LOG_ERROR, "ReceivedRTPPacket Failed");
      } else if (session->videoReceiver) {
        // One packet can complete several frames (a resend fills a gap behind which whole
        // frames wait): every ready frame leaves now, not one per later packet, and a frame
        // dropped while a key frame is awaited does not hold back the key frame behind it.
        while (session->videoReceiver->Decode(0) != VideoReceiver::kNoFrameReady) {
        }
      }
    } else if (session->callback()) {
      session->callback()(session->userData(), p, next->length);
    }
  }
}

void UdpSession::countStatistics(uint16_t sequence) {
  if (firstSequence_) {
    previousSeq_ = lastSeq_ = sequence;
    firstSequence_ = false;
    if (owner_) owner_->statistics(isVideo_).addSequence(sequence, 0);
    return;
  }
  // The difference is taken modulo 2^16, so a wrap counts as a step forward: from 65535 to 1 it is
  // 2. From 10 back to 9 it is 65535, and the packet is left out of the statistics.
  if (static_cast<uint16_t>(sequence - lastSeq_) >= 0x8000) return;  // older
  lastSeq_ = sequence;
  if (owner_) {
    int32_t gap = static_cast<uint16_t>(lastSeq_ - previousSeq_);
    if (gap > 0x8000) gap = 0;
    // A step of n means n - 1 packets are missing: from 10 to 13 the step is 3 and the gap 2. The
    // direct successor and a repeated number both give 0.
    if (gap >= 1) gap -= 1;
    owner_->statistics(isVideo_).addSequence(sequence, gap);
  }
  previousSeq_ = lastSeq_;
}

// Each call adds one tick. With the default limit of 3, two calls without a datagram between them
// still return true and the third returns false.
bool UdpSession::liveCheck() {
  ++idleTicks_;
  if (idleTicks_ > 1) LOG_D("UdpSession::liveCheck idleTicks:%d no data too long", idleTicks_);
  return idleTicks_ < idleLimit_;
}

void UdpSession::stopInput() {
  // Input passes and this call both run on "cm.iothread", so no pass can be running here.
  stopRequested_ = true;
}

int UdpSession::SendRtcpPacket(const uint8_t* data, uint32_t length) {
  if (!rtcp_) return 0;
  int result = -1;
  // Each report goes out ten times: RTCP has no retransmission of its own.
  for (int i = 0; i < kRtcpCopies; ++i) result = rtcp_->send(data, length);
  // Only the outcome of the last copy is reported; the first nine results are overwritten.
  return result;
}

bool UdpSession::acceptRtcpFrom(const ACE_INET_Addr& from) {
  // get_ip_address() returns host order, the order in which allowedPeer_ is kept, so no conversion
  // is needed here, unlike in receive().
  return allowedPeer_ == 0 || from.get_ip_address() == allowedPeer_;
}

int32_t UdpSession::OnInitializeDecoder(uint8_t, const char*, int32_t, size_t, uint32_t) { return 0; }

void UdpSession::OnIncomingSSRCChanged(uint32_t ssrc) {
  LOG_BURST(ssrcChangeLog_, LOG_INFO, "OnIncomingSSRCChanged, ssrc:%u", ssrc);
  if (rtpRtcp_) rtpRtcp_->SetRemoteSSRC(ssrc);
}

void UdpSession::OnIncomingCSRCChanged(uint32_t, bool) {}
