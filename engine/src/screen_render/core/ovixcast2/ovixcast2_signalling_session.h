#pragma once
// What the TCP and UDP second-generation sessions do alike, over either session base: the
// session's identity and heartbeat values, message decoding, the sender id at login, setup,
// the hang-up checks, media updates and the heartbeat timer.
#include <json/json.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "common/logger.h"
#include "core/ovixcast2/hash_token.h"
#include "core/ovixcast2/log_mask.h"
#include "core/ovixcast2/ovixcast2_call_leg.h"
#include "core/ovixcast2/ovixcast2_media_update.h"
#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_session_timer.h"
#include "core/ovixcast2/ovixcast2_setup_checks.h"
#include "framework/io_thread.h"
#include "interface/interface/cm_context.h"

namespace cm {

// Derived gives sendMsg, stopHeartbeatTimer, HandleTimeoutEvent, the Handle*Msg operations
// for login, hang-up, update and heartbeat, and kLogsMediaRefusals. It may hide the no-op
// steps below (sendRefusal and the on*/note*/hold* hooks) to add its own.
// Manager gives allocSessionId, secondMs, removeSession and kFirstSessionId.
template <class Derived, class Base, class Manager>
class OvixCast2SignallingSession : public Base {
 public:
  using Connection = typename Base::Connection;

  int32_t sessionId() const { return _session_id; }
  // The digest of the current token, which every later message must carry as "tokon".
  const std::string& sessionDigest() const { return _hashtoken; }
  const std::string& senderId() const { return _sender_id; }
  int32_t missedHeartbeats() const { return _missed_heartbeats; }
  int32_t heartbeatInterval() const { return _heartbeat_interval; }
  int32_t heartbeatAttempts() const { return _heartbeat_attemps; }

  static bool ParseOfflineCastCode(const std::string& extinfo, std::string& code) {
    return OvixCast2SetupChecks::ParseOfflineCastCode(extinfo, code);
  }

  void HandleSetupMsg(OvixCast2Setup& msg, bool complete) {
    Derived& s = self();
    const std::string ip = peerIp();
    Cast2HostInfo host;
    Cast2SenderInfo sender;
    OvixCast2SetupChecks::fillRecords(msg, ip, _sender_id, _session_id, host, sender);
    const int32_t refusal = OvixCast2SetupChecks::check(msg, complete, _hashtoken, ip, _pin_failed);
    if (refusal != 0) {
      OvixCast2SetupRsp rsp;
      OvixCast2SetupChecks::fillRefusal(msg, refusal, rsp);
      s.sendRefusal(rsp);
      s.onSetupRefused(refusal);
      return;
    }
    auto leg = std::make_shared<OvixCast2CallLeg<Derived>>(_hashtoken, s.weak_from_this());
    leg->setSessionId(_session_id);
    leg->setSenderId(_sender_id, _sender_id_is_token);
    // The registry answers the sender through the leg before this returns.
    const int32_t result = OvixCast2SetupChecks::offer(this->m_callUser, leg, msg, host, sender);
    if (result == kCast2NewCallAccepted) {
      s.onCallAccepting();
      this->m_calls[_session_id] = leg;
      OvixCast2SetupChecks::takeHeartbeatValues(msg, _session_id, _heartbeat_interval, _heartbeat_attemps);
    } else if (result == kCast2NewCallRejected) {
      LOG_E("rsp");
    }
    s.onSetupAnswered(result);
  }

  void HandleUpdateMediaMsg(OvixCast2UpdateMedia& msg) {
    handleOvixCast2UpdateMedia(self(), msg, Derived::kLogsMediaRefusals);
  }

  void HandleUpdateMediaRspMsg(OvixCast2UpdateMediaRsp& msg) { handleOvixCast2UpdateMediaRsp(self(), msg); }

 protected:
  OvixCast2SignallingSession(Manager* manager, OvixCast2CallUser* callUser, Connection* connection)
      : Base(callUser, connection),
        m_manager(manager),
        _session_id(manager ? manager->allocSessionId() : Manager::kFirstSessionId),
        _heartbeat_attemps(CmContext::instance().hbAttempts()),
        _heartbeat_interval(CmContext::instance().hbInterval()),
        _second_ms(manager ? manager->secondMs() : 1000) {}
  ~OvixCast2SignallingSession() override = default;

  // Message texts are only worth masking when the line will be written.
  static std::string loggable(const std::string& text, uint32_t level) {
    return Logger::instance().logLevel() >= level ? maskSecrets(text) : std::string();
  }

  // A message that cannot be handled is dropped; the session goes on.
  template <class Handle>
  void guarded(const char* who, Handle&& handle) {
    try {
      handle();
    } catch (const std::exception& e) {
      LOG_E("%s _session_id:%d dropped a message it could not handle: %s", who, _session_id, e.what());
    } catch (...) {
      LOG_E("%s _session_id:%d dropped a message it could not handle", who, _session_id);
    }
  }

  // Decodes the request `name` names and hands it to its handler; other names are ignored.
  void dispatchRequest(const std::string& name, const Json::Value& root, const std::string& text) {
    Derived& s = self();
    if (name == OvixCast2Login::kName) {
      deliver<OvixCast2Login>(root, text, [&s](OvixCast2Login& msg) { s.HandleLoginMsg(msg); });
    } else if (name == OvixCast2Setup::kName) {
      deliver<OvixCast2Setup>(root, text, [&s, &root](OvixCast2Setup& msg) {
        s.HandleSetupMsg(msg, OvixCast2SetupChecks::isComplete(root));
      });
    } else if (name == OvixCast2Hangup::kName) {
      deliver<OvixCast2Hangup>(root, text, [&s](OvixCast2Hangup& msg) { s.HandleHangupMsg(msg); });
    } else if (name == OvixCast2Update::kName) {
      deliver<OvixCast2Update>(root, text, [&s](OvixCast2Update& msg) { s.HandleUpdateMsg(msg); });
    } else if (name == OvixCast2UpdateMediaRsp::kName) {
      deliver<OvixCast2UpdateMediaRsp>(
          root, text, [&s](OvixCast2UpdateMediaRsp& msg) { s.HandleUpdateMediaRspMsg(msg); });
    } else if (name == OvixCast2UpdateMedia::kName) {
      deliver<OvixCast2UpdateMedia>(root, text,
                                    [&s](OvixCast2UpdateMedia& msg) { s.HandleUpdateMediaMsg(msg); });
    } else if (name == OvixCast2Heartbeat::kName) {
      deliver<OvixCast2Heartbeat>(root, text, [&s](OvixCast2Heartbeat& msg) { s.HandleHeartbeatMsg(msg); });
    }
  }

  std::string peerIp() const {
    return this->m_connection ? OvixCast2SetupChecks::peerIpText(this->m_connection->m_peerAddr)
                              : std::string();
  }

  // The sender id a login brings; `onOtherSender` runs, before it is taken, when it replaces another.
  template <class OnOtherSender>
  void takeSenderId(const OvixCast2Login& msg, const std::string& token, OnOtherSender&& onOtherSender) {
    const bool idIsToken = msg.sender_id.empty();
    const std::string senderId = idIsToken ? token : msg.sender_id;
    if (!_sender_id.empty()) {
      if (_sender_id == senderId) {
        LOG_W("samer senderid old:%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
              shownSenderId(senderId, idIsToken));
      } else {
        LOG_W("diff senderid old :%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
              shownSenderId(senderId, idIsToken));
        onOtherSender();
      }
    }
    _sender_id = senderId;
    _sender_id_is_token = idIsToken;
  }

  void takeToken(const std::string& token) {
    _token = token;
    _hashtoken = hashToken(token);
  }

  // The call a hang-up names, or null once the sender has been refused through `rsp`.
  std::shared_ptr<OvixCast2Call> hangupTarget(const OvixCast2Hangup& msg, OvixCast2HangupRsp& rsp) {
    rsp.seq = msg.seq;
    rsp.tokon = msg.tokon;
    if (msg.tokon != _hashtoken) {
      rsp.session = -1;
      rsp.error = kCast2TokenMismatch;
      self().sendRefusal(rsp);
      return nullptr;
    }
    std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
    if (!call) {
      rsp.session = msg.session;
      rsp.error = kCast2TokenMismatch;
      self().sendRefusal(rsp);
    }
    return call;
  }

  // The user hears the end, then the table forgets the call.
  void dropCall(const std::shared_ptr<OvixCast2Call>& call, int32_t id, int32_t reason) {
    if (this->m_callUser) this->m_callUser->onOvixCast2CallEnd(call, reason);
    this->m_calls.erase(id);
  }

  // True once more heartbeat periods than allowed have passed without a sign of life.
  bool heartbeatsExhausted() { return ++_missed_heartbeats > _heartbeat_attemps; }

  // The user gave up on the call whose heartbeats stopped.
  void endLostCall(const std::shared_ptr<OvixCast2Call>& call) {
    self().stopHeartbeatTimer();
    call->hangup();
    dropCall(call, _session_id, kCast2EndHeartbeatLost);
  }

  void cancelTimeoutWarning(const std::shared_ptr<OvixCast2Call>& call) {
    this->m_callUser->onOvixCast2CallCancelTimeoutWarning(call);
    _heartbeat_warning = false;
  }

  // Armed for each call: a timer stopped with an earlier call is started again here.
  void keepHeartbeatTimer() {
    if (_heartbeat_timer_id == -1) startHeartbeatTimer();
  }

  void startHeartbeatTimer() {
    self().stopHeartbeatTimer();
    if (!_heartbeat_handler) {
      _heartbeat_handler =
          std::make_unique<OvixCast2SessionTimer<Derived, &Derived::HandleTimeoutEvent>>(&self());
    }
    if (!this->m_ioThread) return;
    const int id = this->m_ioThread->scheduleTimer(_heartbeat_handler.get(), nullptr,
                                                   sessionSeconds(_heartbeat_interval, _second_ms), true);
    _heartbeat_timer_id = id < 0 ? -1 : id;
  }

  void answerHeartbeat(const OvixCast2Heartbeat& msg) {
    OvixCast2Heartbeat answer(msg.tokon, _session_id, msg.seq);
    answer.kind = OvixCast2Msg::kResponse;
    self().sendMsg(answer);
  }

  void leaveManager(int reason) {
    // The manager's list may hold the last owner: nothing of this session is used after this.
    std::shared_ptr<Derived> me = self().weak_from_this().lock();
    if (m_manager && me) m_manager->removeSession(me, reason);
  }

  // Steps Derived may hide.
  void sendRefusal(OvixCast2Msg& rsp) { self().sendMsg(rsp); }
  void onSetupRefused(int32_t) {}
  // Before an accepted call goes into the table.
  void onCallAccepting() {}
  void onSetupAnswered(int32_t) {}
  // Before a request is decoded, and once it is.
  template <class Msg>
  void noteRequest(const std::string&) {}
  template <class Msg>
  void holdRequest(Msg&) {}

  Manager* m_manager;
  std::string _token;
  std::string _hashtoken;
  int32_t _session_id;
  int32_t _heartbeat_attemps;
  int32_t _heartbeat_interval;
  int32_t _heartbeat_timer_id = -1;
  std::unique_ptr<ACE_Event_Handler> _heartbeat_handler;
  int32_t _missed_heartbeats = 0;
  bool _heartbeat_warning = false;
  std::string _sender_id;
  // The sender id is the raw token when the login named none; logs then hide it.
  bool _sender_id_is_token = false;
  bool _pin_failed = false;
  // Length of one timer second, from the manager.
  int32_t _second_ms;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  template <class Msg, class Handle>
  void deliver(const Json::Value& root, const std::string& text, Handle&& handle) {
    Derived& s = self();
    s.template noteRequest<Msg>(text);
    Msg msg;
    msg.decode(root);
    s.holdRequest(msg);
    handle(msg);
  }
};

}  // namespace cm
