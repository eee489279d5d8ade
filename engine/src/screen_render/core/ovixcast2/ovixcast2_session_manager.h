#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "core/ovixcast/i_new_connection_handler.h"

namespace cm {

class OvixCast2CallUser;
class OvixCast2ServerSession;

// Gives every accepted TCP connection of the signalling port its session, numbers the
// sessions 1000001 ... 2000000 (apart from the UDP ones) and keeps them until they close.
// cm.iothread only, except instance() and setSecondMs().
class OvixCast2SessionManager : public INewConnectionHandler {
 public:
  static constexpr int32_t kFirstSessionId = 1000001;
  static constexpr int32_t kLastSessionId = 2000000;

  // The engine's, over the call registry.
  static OvixCast2SessionManager& instance();

  explicit OvixCast2SessionManager(OvixCast2CallUser* callUser);
  virtual ~OvixCast2SessionManager();
  OvixCast2SessionManager(const OvixCast2SessionManager&) = delete;
  OvixCast2SessionManager& operator=(const OvixCast2SessionManager&) = delete;

  void onNewConnection(TcpConnection* connection) override;

  int32_t allocSessionId();
  void addSession(const std::shared_ptr<OvixCast2ServerSession>& session);
  void removeSession(const std::shared_ptr<OvixCast2ServerSession>& session, int32_t reason);

  const std::list<std::shared_ptr<OvixCast2ServerSession>>& sessions() const { return m_sessions; }

  // Length in ms of one second of the sessions' heartbeat timer, taken by each new session;
  // tests shorten it.
  void setSecondMs(int32_t ms) { m_secondMs.store(ms > 0 ? ms : 1000); }
  int32_t secondMs() const { return m_secondMs.load(); }

 private:
  OvixCast2CallUser* m_callUser;
  std::list<std::shared_ptr<OvixCast2ServerSession>> m_sessions;
  int32_t m_nextSessionId = kFirstSessionId;
  std::atomic<int32_t> m_secondMs{1000};
};

}  // namespace cm
