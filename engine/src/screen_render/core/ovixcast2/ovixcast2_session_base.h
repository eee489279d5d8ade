#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast/i_tcp_connection_user.h"
#include "core/ovixcast/tcp_connection.h"
#include "core/ovixcast2/ovixcast2_session_core.h"

namespace cm {

struct OvixCast2TcpTransport {
  using User = ITcpConnectionUser;
  using Connection = TcpConnection;
  static constexpr const char* kTag = "session";
};

// The transport under a second-generation TCP session: texts ended by one NUL byte, at most
// 2048 bytes with it; the session overrides onOvixCast2Message, onSessionClose and onError.
class OvixCast2SessionBase : public OvixCast2SessionCore<OvixCast2TcpTransport> {
 public:
  static constexpr uint32_t kRecvBufferSize = 2048;

  OvixCast2SessionBase(OvixCast2CallUser* callUser, TcpConnection* connection);
  // A connection still attached is released here; the calls are dropped without telling anyone.
  ~OvixCast2SessionBase() override;

  int onData(const char* data, unsigned len) override;
  // Ends every call and releases the connection, once.
  int onClose(int reason) override;
  // Only logs; the session decides whether to close.
  int onError(int reason) override;

  void attachConnection(TcpConnection* connection);
  // Sends the text and its terminating NUL byte through the queued write.
  int sendText(const std::string& text);

 protected:
  bool sendStopped() const override { return m_sessionClosed; }
  void releaseConnection() override;

  char m_recvBuf[kRecvBufferSize] = {0};
  uint32_t buffer_idx = 0;
  bool m_sessionClosed = false;

 private:
  void detachConnection();
  void dispatchTexts();
};

}  // namespace cm
