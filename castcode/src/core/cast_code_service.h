#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/cast_code_test_hooks.h"
#include "core/heartbeat_req.h"
#include "core/login_req.h"
#include "core/register_req.h"
#include "core/running_flag.h"
#include "ovixcastcode/ovixcastcode.h"

namespace castcode {

// WebSocket client that logs the device in, registers it, sends heartbeats and reports its cast code.
// The loop thread (the caller of run) alone starts and joins the heartbeat and registration threads.
class CastCodeService {
 public:
  CastCodeService();
  ~CastCodeService();
  CastCodeService(const CastCodeService&) = delete;
  CastCodeService& operator=(const CastCodeService&) = delete;

  // The process-wide service, created on first use.
  static std::shared_ptr<CastCodeService> instance();
  // The service for a new run: a fresh one when the last run ended; null while another run is under way.
  static std::shared_ptr<CastCodeService> claim();
  // The process-wide service without creating one.
  static std::shared_ptr<CastCodeService> current();
  // Forgets `service` as the process-wide one; the next use creates a fresh service.
  static void release(const std::shared_ptr<CastCodeService>& service);

  void init(const std::string& deviceId, const std::string& ips, const std::string& serverUri,
            uint32_t logLevel, const CastCodeChangedCallback* callbackField);
  // Runs the client loop on the calling thread: 1 when the first connection cannot be set up, else 0.
  int32_t run();
  // Ends run; waits for it unless called on the loop thread itself.
  void uninit();
  std::string getCastCode();

 private:
  struct Endpoint;
  enum class State { Idle, Claimed, Running, Finished };

  void onOpen(std::weak_ptr<void> connection);
  void onMessage(const std::string& payload);
  void handleMessage(const std::string& payload);
  void onClose();
  void onFail();
  void heartbeatLoop();
  void registerLoop();
  void sendRegistration();
  int32_t sendMessage(const std::string& text);
  std::string makeChecksum(const std::string& timestamp) const;

  void startReconnect();
  void scheduleReconnectAttempt(std::chrono::milliseconds delay);
  void attemptReconnect();
  void stopOnLoop();
  void joinWorkers();
  void finishRun();
  bool stopRequested();
  void notifyHost(const std::string& code);
  void logIdentity();

  RunningFlag running_;
  std::mutex mutex_;  // guards token_, castCode_ and connection_
  std::thread heartbeatThread_;
  std::thread registerThread_;
  std::string deviceId_;
  std::string token_;
  std::string ips_;
  std::string serverUri_;
  std::weak_ptr<void> connection_;
  std::unique_ptr<Endpoint> endpoint_;
  std::string castCode_;
  std::unique_ptr<LoginReq> loginReq_;
  std::unique_ptr<HeartbeatReq> heartbeatReq_;
  std::unique_ptr<RegisterReq> registerReq_;
  const CastCodeChangedCallback* callbackField_ = nullptr;

  std::string salt_;
  CastCodeTestHooks hooks_;

  // Run lifecycle, shared with the thread that calls uninit.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  State state_ = State::Idle;
  bool stopRequested_ = false;
  std::thread::id loopThread_;
};

}  // namespace castcode
