#pragma once
#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/media/common/mp_context_config.h"
#include "core/ovixcast/listen_info.h"
#include "framework/io_thread.h"

struct RtpReactorHandle;

namespace cm {

class TcpAcceptor;
class UdpAcceptornew;
class ServerTimerHandler;

// The engine's running service: the reactor thread "cm.iothread" and what hangs on it at the top level.
class CMServerApp {
 public:
  static constexpr int kMediaSweepSeconds = 5;
  static constexpr int kZeroConfSeconds = 10;
  static constexpr int kZeroConfWhiteIpSeconds = 3;

  CMServerApp(const ListenInfo& listen, const MPContextConfig& media);
  virtual ~CMServerApp();
  CMServerApp(const CMServerApp&) = delete;
  CMServerApp& operator=(const CMServerApp&) = delete;

  // Host thread. False when the reactor thread did not start or the object was stopped.
  bool init();
  // Host thread; once per object.
  void stop();

  virtual int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                            bool repeat);
  virtual int cancelTimer(int timerId);
  // 0 when queued (the thread then owns the event), -3 when not running (the caller still owns it).
  int postEvent(IEvent* event);

  void setTcpListenAddressInfo(const ListenInfo& info, uint16_t port);
  void setServerNames(const ServerNames& names);
  const ServerNames& serverNames() const { return names_; }
  void markServiceChanged() { serviceChanged_ = true; }
  bool serviceChanged() const { return serviceChanged_; }

  uint16_t basePort() const { return basePort_; }
  RtpReactorHandle* reactorHandle() const { return reactorHandle_; }
  IOThread& ioThread() { return ioThread_; }
  MPContextConfig& mediaConfig() { return mediaConfig_; }

  // The 5 s sweep that ends calls whose media stopped. cm.iothread.
  void onMediaSessionSweep();
  // The DNS-SD publication driver (cm_server_dnssd.cpp), all on cm.iothread.
  // One tick: withdraw, publish, re-announce or repair the receiver's record.
  void onZeroConfTick();
  // Builds the record from the current settings and hands it to the DNS-SD layer.
  void publishService();
  // Publishes only while the receiver is discoverable.
  void republishService();
  // Withdraws the "ovixcast2_receiver" record.
  void unpublishService();
  // Runs one DNS-SD timer tick on cm.iothread now and waits for it, so tests need not wait for the timer;
  // the timer's next tick then follows one full interval later.
  void runZeroConfTickNow();

 protected:
  bool startReactor();
  bool startService();

 private:
  // The network start, posted once per start: opens the listeners and the probe service.
  void startNetService();
  void onZeroConfTimer();
  // Configures and starts the DNS-SD layer (host thread, before the DNS-SD timer is armed).
  void startZeroconf();
  // Withdraws every record this service ever publishes, at stop.
  void removeServiceRecords();
  // Runs fn on cm.iothread and waits for it; inline when that thread is not running.
  void runOnIoThread(const std::function<void()>& fn);
  // Runs fn on cm.iothread without waiting; inline when that thread is not running.
  void postOrRunInline(std::function<void()> fn);
  void tearDownOnIoThread();

  IOThread ioThread_{"cm.iothread"};
  bool stopped_ = false;
  std::string listenAddress_;
  uint16_t basePort_ = 8188;
  ServerNames names_{};
  std::shared_ptr<TcpAcceptor> firstGenAcceptor_;  // never filled: no first-generation listener
  std::shared_ptr<TcpAcceptor> tcpAcceptor_;
  std::shared_ptr<UdpAcceptornew> udpAcceptor_;
  ListenInfo listenInfo_;
  MPContextConfig mediaConfig_;
  RtpReactorHandle* reactorHandle_ = nullptr;
  std::unique_ptr<ServerTimerHandler> sweepHandler_;
  int sweepTimerId_ = -1;
  std::unique_ptr<ServerTimerHandler> zeroConfHandler_;
  int zeroConfTimerId_ = -1;
  int zeroConfSeconds_ = kZeroConfSeconds;  // the interval the DNS-SD timer was armed with
  bool serviceChanged_ = false;
  std::string deviceId_;
};

}  // namespace cm
