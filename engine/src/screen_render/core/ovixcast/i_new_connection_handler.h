#pragma once

namespace cm {

class TcpConnection;

// Takes over each accepted and opened TCP connection, normally by becoming its user.
class INewConnectionHandler {
 public:
  // A handler that keeps no connection must release it (setUser(nullptr), close(), asyncDelete()).
  virtual void onNewConnection(TcpConnection* connection) = 0;

 protected:
  ~INewConnectionHandler() = default;
};

}  // namespace cm
