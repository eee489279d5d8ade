#pragma once
#include <atomic>
#include <cstdint>

#include "ovixcast.h"

// The process-wide object behind the C exports; it keeps the host's callback table for the player channel.
class OvixCastContext {
 public:
  static constexpr uint32_t kHangupWaitMs = 500;

  static OvixCastContext& instance();

  int32_t init(const OvixCastConfig* cfg);
  int32_t uninit();
  int32_t kickOut(int32_t playerId);
  int32_t reqIframe(int32_t playerId);
  int32_t updateMediaInfo(int32_t playerId, const OvixCastMediaInfo* info);
  int32_t pause(int32_t playerId);
  int32_t resume(int32_t playerId);
  void setPin(const char* pin);
  int32_t enableDtls(int32_t enable);
  int32_t setTraceCallback(OvixCastTraceCallback sink);
  int32_t startRecord();

  // Read by the player channel on cm.iothread for every call into the host.
  const OvixCastCallbacks* callbacks() const { return callbacks_.load(std::memory_order_acquire); }
  // Tests shorten the wait for senders to hang up.
  void setHangupWaitMs(uint32_t ms) { hangupWaitMs_ = ms; }
  // Tests install a callback table without starting the engine.
  void setCallbacks(const OvixCastCallbacks* table) { callbacks_.store(table, std::memory_order_release); }

 private:
  OvixCastContext() = default;

  std::atomic<const OvixCastCallbacks*> callbacks_{nullptr};
  uint32_t hangupWaitMs_ = kHangupWaitMs;
};
