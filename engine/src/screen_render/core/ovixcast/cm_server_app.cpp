#include "core/ovixcast/cm_server_app.h"

#include <exception>
#include <future>

#include "common/logger.h"
#include "core/media/common/mp_context_holder.h"
#include "core/media/common/rtp_reactor_handle.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast/server_timer_handler.h"
#include "core/ovixcast/tcp_acceptor.h"
#include "core/ovixcast/udp_acceptornew.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {
constexpr uint16_t kLowestListenPort = 1025;
}  // namespace

CMServerApp::CMServerApp(const ListenInfo& listen, const MPContextConfig& media)
    : listenInfo_(listen), mediaConfig_(media) {
  setServerNames(listen.names);
}

CMServerApp::~CMServerApp() {
  // The reactor thread must not outlive what it dispatches to.
  if (!stopped_) stop();
}

bool CMServerApp::init() {
  LOG_I("CMServerApp::init");
  if (!startReactor()) return false;
  setTcpListenAddressInfo(listenInfo_, listenInfo_.port);
  if (stopped_) {
    LOG_E("service is stop now");
    return false;
  }
  LOG_I("service ready now.");
  return startService();
}

bool CMServerApp::startReactor() {
  if (ioThread_.start(true) != 0) return false;
  // What lives on cm.iothread is made there.
  runOnIoThread([this] {
    reactorHandle_ = new RtpReactorHandle(ioThread_.getReactor());
    MPContextHolder::instance().start(mediaConfig_);
    CallManager::instance()->setOwnerThread(&ioThread_);
  });
  return true;
}

void CMServerApp::setTcpListenAddressInfo(const ListenInfo& info, uint16_t port) {
  if (port < kLowestListenPort) {
    LOG_E("setTcpListenAddressInfo invalid ip:%s port:%d", info.address.c_str(), port);
    return;
  }
  basePort_ = port;
  LOG_I("setTcpListenAddressInfo ip:%s port:%d", listenAddress_.c_str(), basePort_);
}

void CMServerApp::setServerNames(const ServerNames& names) {
  names_ = names;
  listenInfo_.names = names;
  markServiceChanged();
}

bool CMServerApp::startService() {
  // Hook (signalling): make sure the first-generation session manager exists.
  // The second-generation acceptors live on cm.iothread, their session managers for the whole process.
  OvixCast2SessionManager* tcpSessions = &OvixCast2SessionManager::instance();
  OvixCast2UdpSessionManager* udpSessions = &OvixCast2UdpSessionManager::instance();
  runOnIoThread([this, tcpSessions, udpSessions] {
    tcpAcceptor_ = std::make_shared<TcpAcceptor>(&ioThread_, tcpSessions);
    udpAcceptor_ = std::make_shared<UdpAcceptornew>(&ioThread_, udpSessions);
  });
  sweepHandler_ = std::make_unique<ServerTimerHandler>([this] { onMediaSessionSweep(); });
  const ACE_Time_Value sweep(kMediaSweepSeconds);
  sweepTimerId_ = scheduleTimer(sweepHandler_.get(), nullptr, sweep, true);
  markServiceChanged();
  startZeroconf();
  zeroConfHandler_ = std::make_unique<ServerTimerHandler>([this] { onZeroConfTimer(); });
  zeroConfSeconds_ = CmContext::instance().whiteIpListEnabled() ? kZeroConfWhiteIpSeconds : kZeroConfSeconds;
  zeroConfTimerId_ = scheduleTimer(zeroConfHandler_.get(), nullptr, ACE_Time_Value(zeroConfSeconds_), true);
  LOG_D("StartNetServiceEvent");
  IEvent* netStart = new FunctionEvent([this] { startNetService(); });
  if (postEvent(netStart) != 0) netStart->release();
  LOG_D("deviceId:%s", deviceId_.c_str());
  return true;
}

void CMServerApp::startNetService() {
  // Each listener that exists opens on the wildcard address; a failure is logged by its acceptor.
  const unsigned short signallingPort = static_cast<unsigned short>(basePort_ + 2);
  if (firstGenAcceptor_) firstGenAcceptor_->startListen(basePort_);
  if (tcpAcceptor_) tcpAcceptor_->startListen(signallingPort);
  if (udpAcceptor_) udpAcceptor_->startListen(signallingPort, 0);
  CmContext::instance().startProbeService();
}

void CMServerApp::onZeroConfTimer() {
  CmContext& context = CmContext::instance();
  if (context.whiteIpListEnabled()) context.checkWhiteIpTimeout();
  onZeroConfTick();
}

void CMServerApp::onMediaSessionSweep() {
  if (CmContext::instance().mediaTimeoutCheck()) MPAgent::instance()->checkMediaSessions();
}

int CMServerApp::scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                               bool repeat) {
  return ioThread_.scheduleTimer(handler, arg, delay, repeat);
}

int CMServerApp::cancelTimer(int timerId) { return ioThread_.cancelTimer(timerId); }

int CMServerApp::postEvent(IEvent* event) { return ioThread_.postEvent(event); }

void CMServerApp::runOnIoThread(const std::function<void()>& fn) {
  if (ioThread_.isCurrentThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  IEvent* event = new FunctionEvent([&fn, &done] {
    // The waiter must wake even when fn throws.
    try {
      fn();
    } catch (const std::exception& e) {
      LOG_E("work on cm.iothread threw: %s", e.what());
    } catch (...) {
      LOG_E("work on cm.iothread threw");
    }
    done.set_value();
  });
  if (postEvent(event) != 0) {
    // Not running: nothing else can touch these objects now.
    event->release();
    fn();
    return;
  }
  finished.wait();
}

void CMServerApp::postOrRunInline(std::function<void()> fn) {
  auto* event = new FunctionEvent(fn);
  if (postEvent(event) != 0) {
    event->release();
    fn();
  }
}

void CMServerApp::tearDownOnIoThread() {
  MPContextHolder::instance().stop();
  if (zeroConfTimerId_ >= 0) {
    cancelTimer(zeroConfTimerId_);
    zeroConfTimerId_ = -1;
  }
  zeroConfHandler_.reset();
  removeServiceRecords();
  if (sweepTimerId_ >= 0) {
    cancelTimer(sweepTimerId_);
    sweepTimerId_ = -1;
  }
  sweepHandler_.reset();
  delete reactorHandle_;
  reactorHandle_ = nullptr;
}

void CMServerApp::stop() {
  LOG_W("CMServerApp::stop now.");
  // Everything that cm.iothread dispatches to is taken down there, before the thread ends.
  runOnIoThread([this] { tearDownOnIoThread(); });
  stopped_ = true;
  // Posted before the stop, so the thread's last walk releases the acceptors and closes their sockets.
  postOrRunInline([this] {
    firstGenAcceptor_.reset();
    tcpAcceptor_.reset();
    udpAcceptor_.reset();
  });
  ioThread_.stop();
  ioThread_.join();
  // The thread is gone; what still reaches the registry runs inline on the caller's thread.
  CallManager::instance()->setOwnerThread(nullptr);
  LOG_W("CMServerApp::stop ok.see you later.");
}

}  // namespace cm
