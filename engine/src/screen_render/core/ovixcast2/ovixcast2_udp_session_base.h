#pragma once
#include <string>

#include "core/ovixcast/i_udp_connection_user.h"
#include "core/ovixcast/udp_connection.h"
#include "core/ovixcast2/ovixcast2_session_core.h"

namespace cm {

struct OvixCast2UdpTransport {
  using User = IUdpConnectionUser;
  using Connection = UdpConnection;
  static constexpr const char* kTag = "udp session";
};

// The transport under a second-generation UDP session: one text per datagram. The connection
// belongs to the UDP acceptor's table; the session only points at it.
class OvixCast2UdpSessionBase : public OvixCast2SessionCore<OvixCast2UdpTransport> {
 public:
  OvixCast2UdpSessionBase(OvixCast2CallUser* callUser, UdpConnection* connection);
  ~OvixCast2UdpSessionBase() override;

  int onData(const char* data, unsigned len) override;
  // Ends every call and forgets the connection.
  int onClose(int reason) override;
  // Logs, then closes with the reason.
  int onError(int reason) override;

  void attachConnection(UdpConnection* connection);
  // One datagram without a NUL: the byte count sent, or -1 when it could not be sent;
  // 0 without a connection.
  int sendText(const std::string& text);
  void closeConnection();

 protected:
  void releaseConnection() override;

 private:
  void forgetConnection();
};

}  // namespace cm
