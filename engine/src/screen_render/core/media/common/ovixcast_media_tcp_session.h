#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/media/common/tcp_media_record_parser.h"
#include "core/ovixcast/i_new_connection_handler.h"
#include "core/ovixcast/i_tcp_connection_user.h"

namespace cm {

class IOThread;
class TcpAcceptor;
class TcpConnection;

// The receiving end of one medium a sender streams over TCP: one connection from the sender's
// address, cut into records of kind, length and one RTP packet. Lives on "cm.iothread".
class OvixCastMediaTcpSession : public INewConnectionHandler, public ITcpConnectionUser {
 public:
  using DataCallback = TcpMediaRecordParser::Callback;

  enum State { kCreated = 0, kListening = 1, kConnected = 2, kNoConnection = 3, kClosed = 4, kBroken = 5 };

  OvixCastMediaTcpSession(int port, int mediaKind);
  ~OvixCastMediaTcpSession() override;
  OvixCastMediaTcpSession(const OvixCastMediaTcpSession&) = delete;
  OvixCastMediaTcpSession& operator=(const OvixCastMediaTcpSession&) = delete;

  void setWhiteListIp(const std::string& ip);
  void setDataCallback(DataCallback callback) { parser_.setCallback(std::move(callback)); }
  // Null means the service object's "cm.iothread".
  bool open(IOThread* ioThread);
  void close();
  bool liveCheck();

  int state() const { return state_; }
  int mediaKind() const { return mediaKind_; }

  void onNewConnection(TcpConnection* connection) override;
  int onData(const char* data, unsigned len) override;
  int onWritable() override;
  int onClose(int reason) override;
  int onError(int reason) override;

 private:
  void setState(int state);
  void releaseConnection();

  std::unique_ptr<TcpAcceptor> acceptor_;
  bool listening_ = false;
  TcpConnection* connection_ = nullptr;
  int port_;
  int mediaKind_;
  int state_ = kCreated;
  TcpMediaRecordParser parser_;
  int idleTicks_ = 0;
  int idleLimit_ = 3;
  std::string whiteListIp_;
};

}  // namespace cm
