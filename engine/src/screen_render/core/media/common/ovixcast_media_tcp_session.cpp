/*
 * Listens on one TCP port, adopts one connection at a time and feeds its bytes to the record
 * parser, which holds the data callback. open starts listening, onNewConnection adopts a peer,
 * onData feeds the parser, and onClose or onError gives the connection up. state_ links these
 * callbacks to liveCheck, which counts idle ticks on each call and returns false when the session
 * has ended or gone quiet.
 */
#include "core/media/common/ovixcast_media_tcp_session.h"

#include <cstdio>

#include "common/logger.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/tcp_acceptor.h"
#include "core/ovixcast/tcp_connection.h"
#include "interface/interface/cm_context.h"

namespace cm {

OvixCastMediaTcpSession::OvixCastMediaTcpSession(int port, int mediaKind)
    : port_(port), mediaKind_(mediaKind) {}

OvixCastMediaTcpSession::~OvixCastMediaTcpSession() {
  LOG_D("~OvixCastMediaTcpSession");
  releaseConnection();
  acceptor_.reset();
  LOG_D("~OvixCastMediaTcpSession done");
}

void OvixCastMediaTcpSession::setWhiteListIp(const std::string& ip) {
  whiteListIp_ = ip;
  LOG_I("OvixCastMediaTcpSession set ip:%s", ip.c_str());
}

bool OvixCastMediaTcpSession::open(IOThread* ioThread) {
  if (!ioThread) {
    CMServerApp* app = CmContext::instance().app();
    if (!app) return false;
    ioThread = &app->ioThread();
  }
  acceptor_ = std::make_unique<TcpAcceptor>(ioThread, this);
  int result = acceptor_->startListen(static_cast<unsigned short>(port_), 0);
  listening_ = result == 0;
  setState(kListening);
  return result == 0;
}

void OvixCastMediaTcpSession::close() {
  LOG_I("OvixCastMediaTcpSession::close");
  // The connection goes before the acceptor, whose destruction would otherwise end it while it
  // still had this object as its user.
  if (connection_) {
    LOG_I("OvixCastMediaTcpSession::close _conn->close start");
    releaseConnection();
    LOG_I("OvixCastMediaTcpSession::close _conn->close done");
  }
  if (acceptor_) {
    LOG_I("OvixCastMediaTcpSession::close _acceptor start");
    acceptor_->stopListen();
    acceptor_.reset();
    listening_ = false;
    LOG_I("OvixCastMediaTcpSession::close _acceptor done");
  }
  parser_.release();
  LOG_I("OvixCastMediaTcpSession::close done");
}

// Detaches this object first, so it is no longer the user while the connection closes. Deletion is
// left to asyncDelete because onClose also comes through here, on a callback about that same
// connection.
void OvixCastMediaTcpSession::releaseConnection() {
  if (!connection_) return;
  connection_->setUser(nullptr);
  connection_->close();
  connection_->asyncDelete();
  connection_ = nullptr;
}

void OvixCastMediaTcpSession::setState(int state) {
  if (state == state_) return;
  LOG_D("OvixCastMediaTcpSession state from %d to %d", state_, state);
  state_ = state;
}

void OvixCastMediaTcpSession::onNewConnection(TcpConnection* connection) {
  LOG_I("OvixCastMediaTcpSession onNewConnection:%p local_port:%d", static_cast<void*>(connection), port_);
  // An empty address admits every peer. Otherwise the comparison is textual, so the address must
  // be plain dotted decimal without leading zeros; 16 characters hold the longest form and its
  // terminator.
  if (!whiteListIp_.empty()) {
    uint32_t ip = connection->m_peerAddr.get_ip_address();
    char peer[16];
    std::snprintf(peer, sizeof(peer), "%u.%u.%u.%u", ip >> 24 & 0xff, ip >> 16 & 0xff, ip >> 8 & 0xff,
                  ip & 0xff);
    if (whiteListIp_ != peer) {
      LOG_W("OvixCastMediaTcpSession::onNewConnection invliad conn from:%s white_list_ip:%s", peer,
            whiteListIp_.c_str());
      connection->setUser(nullptr);
      connection->close();
      connection->asyncDelete();
      return;
    }
  }
  if (connection_) {
    LOG_I("OvixCastMediaTcpSession onNewConnection:%p local_port:%d reset old conn first",
          static_cast<void*>(connection), port_);
    releaseConnection();
    LOG_I("OvixCastMediaTcpSession onNewConnection:%p local_port:%d reset old conn first done",
          static_cast<void*>(connection), port_);
  }
  // A new connection starts a new record stream: what the old one left half-sent would misframe it.
  parser_.reset();
  connection_ = connection;
  connection_->setUser(this);
  setState(kConnected);
}

// Bytes outside kConnected are ignored. Once the parser rejects the stream the state is kBroken,
// so nothing more reaches it and liveCheck returns false.
int OvixCastMediaTcpSession::onData(const char* data, unsigned len) {
  if (state_ != kConnected) return 0;
  idleTicks_ = 0;
  if (!parser_.feed(data, len)) setState(kBroken);
  return 0;
}

bool OvixCastMediaTcpSession::liveCheck() {
  switch (state_) {
    case kClosed:
    case kBroken:
      return false;
    case kConnected:
      // The acceptor object stays until close: destroying it would end the adopted connection.
      if (acceptor_ && listening_) {
        acceptor_->stopListen();
        listening_ = false;
      }
      ++idleTicks_;
      // With a limit of 3, two quiet checks after the last data return true and the third returns
      // false.
      return idleTicks_ < idleLimit_;
    case kNoConnection:
      return true;
    default:
      // While waiting for a peer, the second check returns false once and moves to kNoConnection,
      // where further checks return true.
      if (++idleTicks_ >= 2) {
        setState(kNoConnection);
        return false;
      }
      return true;
  }
}

int OvixCastMediaTcpSession::onWritable() {
  // This end sends nothing, so it has no use for write readiness.
  if (connection_) connection_->cancelWrite();
  return 0;
}

int OvixCastMediaTcpSession::onClose(int reason) {
  LOG_I("OvixCastMediaTcpSession::onClose");
  // Only reason 0 on a connected session counts as an orderly end; a session already broken by bad
  // data stays kBroken.
  setState(state_ == kConnected && reason == 0 ? kClosed : kBroken);
  if (connection_) {
    LOG_I("OvixCastMediaTcpSession::onClose close _conn");
    releaseConnection();
    LOG_I("OvixCastMediaTcpSession::onClose close _conn done");
  }
  LOG_I("OvixCastMediaTcpSession::onClose done");
  return 0;
}

int OvixCastMediaTcpSession::onError(int reason) { return onClose(reason); }

}  // namespace cm
