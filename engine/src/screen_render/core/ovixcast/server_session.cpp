#include "core/ovixcast/server_session.h"

#include <cstdio>
#include <vector>

#include "common/logger.h"
#include "core/ovixcast/call_leg.h"
#include "core/ovixcast/handle_heartbeat_event.h"
#include "core/ovixcast/i_call_user.h"
#include "core/ovixcast/live_role.h"
#include "core/ovixcast/pdu_builder.h"
#include "core/ovixcast/prenda_pdu.h"
#include "core/ovixcast/session_manager.h"
#include "core/ovixcast/tcp_connection.h"
#include "framework/io_thread.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {

SessionTimeouts timeoutsOf(const SessionManager* manager) {
  return manager ? manager->timeouts() : SessionTimeouts();
}

// The body of a PDU: it starts after the header; len is the PDU's full size.
const char* bodyOf(const char* pdu) { return pdu + PduHeader::kSize; }
size_t bodySizeOf(unsigned len) { return len > PduHeader::kSize ? len - PduHeader::kSize : 0; }

}  // namespace

ServerSession::ServerSession(SessionManager* mgr, ICallUser* user, TcpConnection* conn)
    : SessionBase(user, conn, timeoutsOf(mgr).idle),
      manager(mgr),
      heartbeatTimeout_(timeoutsOf(mgr).heartbeat) {
  LOG_D("Session created %p", static_cast<void*>(this));
}

ServerSession::~ServerSession() {
  cancelHeartbeat();
  LOG_D("Session destroyed %p", static_cast<void*>(this));
}

void ServerSession::cancelHeartbeat() {
  if (heartbeatTimerId != -1) {
    if (ioThread) ioThread->cancelTimer(heartbeatTimerId);
    heartbeatTimerId = -1;
  }
  delete heartbeatEvent;
  heartbeatEvent = nullptr;
}

int ServerSession::onPdu(const char* pdu, unsigned len) {
  // Logout and the call registry may drop the session's last holders inside a handler.
  std::shared_ptr<ServerSession> keep = self();
  const uint32_t type = PrendaPdu::peekType(pdu);
  LOG_D("Receive msg: %x from %s", type, userName.c_str());
  switch (static_cast<PduType>(type)) {
    case PduType::LoginRqst:
      handleLogin(pdu, len);
      break;
    case PduType::LogoutRqst:
      handleLogout(pdu, len);
      break;
    case PduType::SetupCallRqst:
      handleCallIn(pdu, len);
      break;
    case PduType::ConnectCallRqst:
      handleConnectCall(pdu, len);
      break;
    case PduType::ModifyCallRqst:
      handleModifyCall(pdu, len);
      break;
    case PduType::HangupCallRqst:
      handleHangupCall(pdu, len);
      break;
    case PduType::IFrameRqst:
      handleIFrameRqst(pdu, len);
      break;
    case PduType::HeartbeatRqst:
      handleHeartbeat(pdu, len);
      break;
    default:
      break;
  }
  return 0;
}

int ServerSession::onSessionClose(int reason) {
  cancelHeartbeat();
  if (manager) manager->removeSession(self(), reason);
  return 0;
}

int ServerSession::handleLogin(const char* pdu, unsigned len) {
  uid = manager ? manager->allocUid() : 0;
  LoginRqst rqst{};
  if (int rc = PrendaPdu::decodeLoginRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  userName = PrendaPdu::text(rqst.user);
  if (userName.empty()) {
    char name[32];
    snprintf(name, sizeof(name), "user%u", uid);
    userName = name;
  }
  if (m_tidIdle1 != -1) {
    if (ioThread) ioThread->cancelTimer(m_tidIdle1);
    m_tidIdle1 = -1;
  }
  int32_t result = 0;
  if (PrendaPdu::text(rqst.auth) != CmContext::instance().getPin()) {
    result = -16;
    LOG_E("user %s login refused: PIN check failed", userName.c_str());
  }
  LoginResp resp{};
  resp.result = result;
  resp.info.attr = 3;
  resp.info.uid = uid;
  std::vector<char> out;
  int built = PduBuilder::build(&out, PduType::LoginResp, 0, resp, &PrendaPdu::encodeLoginResp, true);
  // A failed login also ends an earlier one on this connection: the sender has a new uid now.
  loggedIn = result == 0;
  LOG_I("user %s login rt:%d", userName.c_str(), built);
  if (built != 0) return built;
  return send(out.data(), static_cast<unsigned>(out.size()));
}

int ServerSession::handleLogout(const char*, unsigned) {
  std::vector<std::shared_ptr<Call>> ending;
  for (const auto& entry : calls) ending.push_back(entry.second);
  if (callUser) {
    for (const auto& call : ending) callUser->onCallEnd(call, 0);
  }
  calls.clear();
  std::vector<char> out;
  if (PduBuilder::buildZeroBody(&out, PduType::LogoutResp, 0, kLogoutRespBodyLength) == 0) {
    send(out.data(), static_cast<unsigned>(out.size()));
  }
  LOG_I("user %s logout", userName.c_str());
  if (manager) manager->removeSession(self(), 0);
  return 0;
}

int ServerSession::refuseCallIn(const CallID& callId) {
  SetupCallResp resp{};
  resp.callId = callId;
  resp.result = -14;
  sendSetupCallResp(&resp);
  return -1;
}

int ServerSession::handleCallIn(const char* pdu, unsigned len) {
  SetupCallRqst rqst{};
  if (int rc = PrendaPdu::decodeSetupCallRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  const CallID& callId = rqst.callId;
  if (!loggedIn || callId.uid != uid) {
    LOG_E("user %s callin failed, uid [%d] m_uid[%d] is not correct!", userName.c_str(),
          static_cast<int>(callId.uid), static_cast<int>(uid));
    return refuseCallIn(callId);
  }
  if (liveRole() == ZENK_LIVE_SLAVE) {
    LOG_E("ZENK_LIVE_SLAVE now reject user %s callin, uid [%d] is not correct!", userName.c_str(),
          static_cast<int>(callId.uid));
    return refuseCallIn(callId);
  }
  if (rqst.media.type == MediaDesp::kTypeLive && liveRole() != ZENK_LIVE_MASTER) {
    LOG_E("not ZENK_LIVE_MASTER now reject zenklive user %s callin, uid [%d] is not correct!",
          userName.c_str(), static_cast<int>(callId.uid));
    return refuseCallIn(callId);
  }
  if (calls.count(callId) != 0) {
    LOG_E("have call in cur server session now, uid [%d]!", static_cast<int>(callId.uid));
    return refuseCallIn(callId);
  }
  const uint32_t peerIp = connection ? connection->m_peerAddr.get_ip_address() : 0;
  LOG_I("user %s callin, calluser=%p peerIpAddr:0x%x media.type:%d", userName.c_str(),
        static_cast<void*>(callUser), peerIp, static_cast<int>(rqst.media.type));
  auto leg = std::make_shared<CallLeg<ServerSession>>(self(), &callId);
  // The sender's own address claims are replaced by the one it connected from.
  rqst.media.audioIp.ip = peerIp;
  rqst.media.videoIp.ip = peerIp;
  snprintf(rqst.userInfo.IpAddr, sizeof(rqst.userInfo.IpAddr), "%u.%u.%u.%u", (peerIp >> 24) & 0xFF,
           (peerIp >> 16) & 0xFF, (peerIp >> 8) & 0xFF, peerIp & 0xFF);
  leg->setClientType(rqst.media.type == MediaDesp::kTypeLive ? 4 : 1);
  std::shared_ptr<Call> call = leg;
  if (callUser) callUser->onNewCall(call, &rqst.media, &rqst.userInfo);
  calls[callId] = call;
  return 0;
}

int ServerSession::handleConnectCall(const char* pdu, unsigned len) {
  LOG_I("user %s handleConnectCall.", userName.c_str());
  PduHeader header{};
  if (int rc = PrendaPdu::decodeHeader(pdu, len, &header)) return rc;
  ConnectCallRqst rqst{};
  if (int rc = PrendaPdu::decodeConnectCallRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  auto it = calls.find(rqst.callId);
  if (it == calls.end()) {
    LOG_W("can't find call of CallID:[%d:%d]", static_cast<int>(rqst.callId.uid),
          static_cast<int>(rqst.callId.callNo));
  } else if (callUser) {
    callUser->onConnectCall(it->second, &rqst.media);
  }
  LOG_D("user %s handleConnectCall: %d\n", userName.c_str(), 0);
  return 0;
}

int ServerSession::handleModifyCall(const char* pdu, unsigned len) {
  LOG_I("user %s handleModifyCall.\n", userName.c_str());
  PduHeader header{};
  if (int rc = PrendaPdu::decodeHeader(pdu, len, &header)) return rc;
  ModifyCallRqst rqst{};
  if (int rc = PrendaPdu::decodeModifyCallRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  auto it = calls.find(rqst.callId);
  if (it == calls.end()) {
    LOG_W("can't find call of CallID:[%d:%d]", static_cast<int>(rqst.callId.uid),
          static_cast<int>(rqst.callId.callNo));
  } else if (callUser) {
    callUser->onCallUpdate(it->second, &rqst.media);
  }
  LOG_D("user %s handleModifyCall: %d\n", userName.c_str(), 0);
  return 0;
}

int ServerSession::handleHangupCall(const char* pdu, unsigned len) {
  LOG_I("user %s handleHangupCall.\n", userName.c_str());
  PduHeader header{};
  if (int rc = PrendaPdu::decodeHeader(pdu, len, &header)) return rc;
  HangupCallRqst rqst{};
  if (int rc = PrendaPdu::decodeHangupCallRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  auto it = calls.find(rqst.callId);
  if (it == calls.end()) {
    LOG_W("can't find call of CallID:[%d:%d]", static_cast<int>(rqst.callId.uid),
          static_cast<int>(rqst.callId.callNo));
  } else {
    std::shared_ptr<Call> call = it->second;
    if (callUser) callUser->onCallEnd(call, 0);
    calls.erase(rqst.callId);
  }
  cancelHeartbeat();
  LOG_D("user %s handleHangupCall: %d\n", userName.c_str(), 0);
  return 0;
}

int ServerSession::handleIFrameRqst(const char* pdu, unsigned len) {
  LOG_I("user %s handleIFrameRqst.\n", userName.c_str());
  PduHeader header{};
  if (int rc = PrendaPdu::decodeHeader(pdu, len, &header)) return rc;
  IFrameRqst rqst{};
  if (int rc = PrendaPdu::decodeIFrameRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  auto it = calls.find(rqst.callId);
  if (it == calls.end()) {
    LOG_W("can't find call of CallID:[%d:%d]", static_cast<int>(rqst.callId.uid),
          static_cast<int>(rqst.callId.callNo));
  } else if (it->second->getClientType() == 4) {
    if (callUser) callUser->onIFrameRequest(it->second);
    LOG_D("user %s handleIFrameRqst", userName.c_str());
  } else {
    LOG_D("user %s handleIFrameRqst not process in this case", userName.c_str());
  }
  return 0;
}

int ServerSession::handleHeartbeat(const char* pdu, unsigned len) {
  PduHeader header{};
  if (int rc = PrendaPdu::decodeHeader(pdu, len, &header)) return rc;
  HeartbeatRqst rqst{};
  if (int rc = PrendaPdu::decodeHeartbeatRqst(bodyOf(pdu), bodySizeOf(len), &rqst)) return rc;
  cancelHeartbeat();
  if (ioThread) {
    heartbeatEvent = new HandleHeartbeatEvent(this, rqst.callId);
    heartbeatTimerId = ioThread->scheduleTimer(heartbeatEvent, nullptr, heartbeatTimeout_, false);
  }
  return 0;
}

void ServerSession::onHeartbeatTimeout(const CallID& callId) {
  std::shared_ptr<ServerSession> keep = self();
  // The fired id may be reused by the reactor: never cancel it later.
  heartbeatTimerId = -1;
  LOG_I("heartbeat timeout....");
  auto it = calls.find(callId);
  if (it == calls.end()) {
    LOG_W("can't find call of CallID:[%d:%d]", static_cast<int>(callId.uid), static_cast<int>(callId.callNo));
    return;
  }
  std::shared_ptr<Call> call = it->second;
  if (callUser) callUser->onCallEnd(call, 0);
  calls.erase(callId);
}

int ServerSession::sendSetupCallResp(const SetupCallResp* resp) {
  std::vector<char> out;
  int rc = PduBuilder::build(&out, PduType::SetupCallResp, resp->result, *resp,
                             &PrendaPdu::encodeSetupCallResp, true);
  if (rc != 0) return rc;
  rc = send(out.data(), static_cast<unsigned>(out.size()));
  LOG_D("user %s sendSetupCallResp: %d", userName.c_str(), rc);
  return rc;
}

}  // namespace cm
