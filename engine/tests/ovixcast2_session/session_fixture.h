#pragma once
// Real UDP and TCP signalling sessions on one loopback port, with a call registry stand-in
// that answers through the legs the way the registry does, and the sender client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ovixcast/tcp_acceptor.h"
#include "core/ovixcast/udp_acceptornew.h"
#include "core/ovixcast2/ovixcast2_call_user.h"
#include "core/ovixcast2/ovixcast2_server_session.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_udp_server_session.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "framework/function_event.h"
#include "framework/io_thread.h"
#include "sender_client/sender_client.h"

namespace session_test {

using namespace std::chrono_literals;
using sender_client::LoginParams;
using sender_client::Received;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;
using sender_client::VideoFormat;

// Runs fn on the reactor thread and waits for its result.
template <class F>
auto runOn(cm::IOThread& thread, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  std::future<R> result = task->get_future();
  if (thread.postEvent(new cm::FunctionEvent([task] { (*task)(); })) != 0) {
    throw std::runtime_error("reactor thread refused the work");
  }
  if (result.wait_for(5s) != std::future_status::ready)
    throw std::runtime_error("reactor thread did not answer");
  return result.get();
}

// Polls a condition evaluated on the reactor thread.
bool eventually(cm::IOThread& thread, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = 3000ms);

// Stands in for the call registry: records every call event and answers a new call through
// its leg before returning, as the registry does. Used on the reactor thread only.
class ScriptedCallUser : public cm::OvixCast2CallUser {
 public:
  struct NewCall {
    std::shared_ptr<cm::OvixCast2Call> call;
    int32_t vport, vtran_type, v_tran_ft, aport, atran_type, a_tran_ft, player_mode;
    Cast2HostInfo host;
    Cast2SenderInfo sender;
    std::vector<VideoMediaInfo> offered;
  };

  int32_t onOvixCast2NewCall(std::shared_ptr<cm::OvixCast2Call> call, int32_t vport, int32_t vtran_type,
                             int32_t v_tran_ft, int32_t aport, int32_t atran_type, int32_t a_tran_ft,
                             int32_t player_mode, const Cast2HostInfo* host, const Cast2SenderInfo* sender,
                             const VideoMediaInfoList& offered) override;
  void onOvixCast2CallEnd(std::shared_ptr<cm::OvixCast2Call> call, int32_t reason) override;
  void onOvixCast2CallUpdate(std::shared_ptr<cm::OvixCast2Call> call, int32_t ctrl, int32_t value) override;
  int32_t onOvixCast2CallLostHeartbeat(std::shared_ptr<cm::OvixCast2Call> call, int32_t lossCount) override;
  void onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<cm::OvixCast2Call> call) override;
  void onOvixCast2CallUpdateMediaRsp(std::shared_ptr<cm::OvixCast2Call> call,
                                     const VideoMediaInfo* media) override;
  std::unique_ptr<VideoMediaInfo> onOvixCast2CallReMediaNegotiation(std::shared_ptr<cm::OvixCast2Call> call,
                                                                    const VideoMediaInfo* offered) override;

  // How new calls are answered: 0 accept, else reject with this code.
  int32_t rejectWith = 0;
  // Formats in the accepted answer's list (the leg sends only the first).
  int answerFormats = 1;
  int32_t lostAnswer = 0;
  bool refuseMedia = false;
  // Runs inside the new-call report, before the answer.
  std::function<void(cm::OvixCast2Call&)> duringNewCall;

  std::vector<NewCall> newCalls;
  std::vector<std::pair<cm::OvixCast2Call*, int32_t>> ends;
  std::vector<std::tuple<cm::OvixCast2Call*, int32_t, int32_t>> updates;
  std::vector<int32_t> lostCounts;
  int cancelWarnings = 0;
  std::vector<std::optional<VideoMediaInfo>> mediaOffers;
  std::vector<std::optional<VideoMediaInfo>> mediaRsps;
  int32_t nextChannelId = 5000000;
};

// Both managers with their acceptors on one free loopback port, on a reactor thread of their own.
class SessionHarness {
 public:
  // secondMs: length of one timer second of the sessions; udpSweepMs: the UDP idle sweep;
  // callUser: the registry the sessions report to (the scripted `user` when null).
  explicit SessionHarness(int32_t secondMs = 1000,
                          unsigned udpSweepMs = cm::UdpAcceptornew::kIdleSweepIntervalMs,
                          cm::OvixCast2CallUser* callUser = nullptr);
  ~SessionHarness();
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  bool listening() const { return port_ != 0; }
  uint16_t port() const { return port_; }

  template <class F>
  auto onThread(F fn) -> decltype(fn()) {
    return runOn(thread, std::move(fn));
  }
  bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3000ms) {
    return session_test::eventually(thread, condition, timeout);
  }

  // The only live session of that kind; null when there is none. Reactor thread.
  cm::OvixCast2UdpServerSession* udpSession() const;
  cm::OvixCast2ServerSession* tcpSession() const;

  cm::IOThread thread{"cm.iothread"};
  ScriptedCallUser user;
  std::unique_ptr<cm::OvixCast2UdpSessionManager> udpSessions;
  std::unique_ptr<cm::OvixCast2SessionManager> tcpSessions;
  std::unique_ptr<cm::UdpAcceptornew> udpAcceptor;
  std::unique_ptr<cm::TcpAcceptor> tcpAcceptor;

 private:
  uint16_t port_ = 0;
};

inline std::string transportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::Udp ? "Udp" : "Tcp";
}

}  // namespace session_test
