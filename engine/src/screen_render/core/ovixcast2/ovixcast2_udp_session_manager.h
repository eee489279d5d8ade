#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "core/ovixcast/i_new_udp_connection_handler.h"

namespace cm {

class OvixCast2CallUser;
class OvixCast2UdpServerSession;

// Gives every new UDP peer of the signalling port its session, numbers the sessions
// 1 ... 1000000 and keeps them until their connection closes. cm.iothread only, except
// instance() and setSecondMs().
class OvixCast2UdpSessionManager : public INewUdpConnectionHandler {
 public:
  static constexpr int32_t kFirstSessionId = 1;
  static constexpr int32_t kLastSessionId = 1000000;

  // The engine's, over the call registry.
  static OvixCast2UdpSessionManager& instance();

  explicit OvixCast2UdpSessionManager(OvixCast2CallUser* callUser);
  virtual ~OvixCast2UdpSessionManager();
  OvixCast2UdpSessionManager(const OvixCast2UdpSessionManager&) = delete;
  OvixCast2UdpSessionManager& operator=(const OvixCast2UdpSessionManager&) = delete;

  void onNewUdpConnection(UdpConnection* connection) override;

  int32_t allocSessionId();
  void addSession(const std::shared_ptr<OvixCast2UdpServerSession>& session);
  void removeSession(const std::shared_ptr<OvixCast2UdpServerSession>& session, int32_t reason);

  const std::list<std::shared_ptr<OvixCast2UdpServerSession>>& sessions() const { return m_sessions; }

  // Length in ms of one second of the sessions' check and heartbeat timers, taken by each
  // new session; tests shorten it.
  void setSecondMs(int32_t ms) { m_secondMs.store(ms > 0 ? ms : 1000); }
  int32_t secondMs() const { return m_secondMs.load(); }

 private:
  OvixCast2CallUser* m_callUser;
  std::list<std::shared_ptr<OvixCast2UdpServerSession>> m_sessions;
  int32_t m_nextSessionId = kFirstSessionId;
  std::atomic<int32_t> m_secondMs{1000};
};

}  // namespace cm
