// Creation, reactor registration and destruction of UDP media sockets.
#include <ace/Reactor.h>

#include "common/logger.h"
#include "core/media/common/dtls_session.h"
#include "core/media/common/rtcp_event_hdr.h"
#include "core/media/common/rtp_reactor_handle.h"
#include "core/media/common/rtp_reorder_list.h"
#include "core/media/common/udp_session.h"

// Until release() at the end the unique_ptr owns the session, so every early return also closes
// and frees what was built so far. On success the caller owns the session and ends it with
// destroySession(). With registerIt false the socket is open, but the reactor does not read it
// until registerUdpSession() is called.
UdpSession* createUdpSession(RtpReactorHandle* handle, const ACE_INET_Addr& local, bool registerIt,
                             bool isVideo, bool enableDtls, int32_t rtcpFlag) {
  LOG_I("createUdpSession is_video: %d, enable_dtls:%d, port: %d ft:%d", isVideo, enableDtls,
        local.get_port_number(), rtcpFlag);
  std::unique_ptr<UdpSession> session;
  if (enableDtls) {
    auto dtls = std::make_unique<DTLSSession>(handle ? handle->reactor : nullptr);
    if (!dtls->createDtlsSession()) return nullptr;
    session = std::move(dtls);
  } else {
    session.reset(new UdpSession());
  }
  if (isMulticastAddress(local.get_ip_address())) {
    // Group reception is not offered: the signalling never names a group.
    LOG_E("Fail to join addr:%u", local.get_ip_address());
    return nullptr;
  }
  if (session->socket_.open(local, AF_INET) != 0) {
    LOG_E("Fail to create socket");
    return nullptr;
  }
  session->isVideo_ = isVideo;
  session->rtcpFlag_ = rtcpFlag;
  if (isVideo && rtcpFlag != 0) {
    LOG_E("createUdpSession enable rtcp");
    ACE_INET_Addr rtcpAddr(local);
    // RTCP takes the port after the RTP port: 5000 for RTP gives 5001 here.
    rtcpAddr.set_port_number(static_cast<u_short>(local.get_port_number() + 1));
    auto* rtcp = new RtcpEventHdr(session.get(), rtcpAddr);
    if (!rtcp->open()) {
      LOG_E("Fail to create rtcp socket");
      // A failed RTCP socket does not fail the session. rtcp_ stays null, hasRtcp() reports false
      // and SendRtcpPacket() returns 0 without sending.
      delete rtcp;
    } else {
      if (rtcp->socket().enable(ACE_NONBLOCK) != 0)
        LOG_W("ioctlsocket FIONBIO failed ret:%d,fd:%d", -1, rtcp->get_handle());
      session->rtcp_ = rtcp;
    }
  }
  int size = UdpSession::kRcvBuf;
  session->socket_.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  // receive() reads until recvfrom() finds nothing more. On a blocking socket that last read would
  // stall the reactor thread and every other handler on it.
  if (session->socket_.enable(ACE_NONBLOCK) != 0)
    LOG_W("ioctlsocket FIONBIO failed ret:%d,fd:%d", -1, session->socket_.get_handle());
  if (registerIt) registerUdpSession(handle, session.get());
  return session.release();
}

void registerUdpSession(RtpReactorHandle* handle, UdpSession* session) {
  // Without a reactor this returns silently, so createUdpSession() can still hand back a session
  // that gets no input.
  if (!handle || !handle->reactor || !session) return;
  handle->reactor->register_handler(session->socket_.get_handle(), session, ACE_Event_Handler::READ_MASK);
  if (session->rtcp_)
    handle->reactor->register_handler(session->rtcp_->get_handle(), session->rtcp_,
                                      ACE_Event_Handler::READ_MASK);
}

void destroySession(RtpReactorHandle* handle, UdpSession* session) {
  if (!session) {
    LOG_E("Empty parameter in destroySession");
    return;
  }
  // The handlers leave the reactor before the delete, or it could dispatch to a freed object. The
  // handles are still valid at this point because the sockets close only in the destructor.
  if (handle && handle->reactor) {
    // DONT_CALL keeps the reactor from calling handle_close() on the handlers during removal.
    const ACE_Reactor_Mask all = ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL;
    handle->reactor->remove_handler(session->socket_.get_handle(), all);
    if (session->rtcp_) handle->reactor->remove_handler(session->rtcp_->get_handle(), all);
  }
  session->stopInput();
  delete session;
}
