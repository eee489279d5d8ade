#pragma once
#include <chrono>
#include <functional>

namespace castcode {

// Intervals of the service, shortened by tests; the defaults are the production values.
struct CastCodeTestHooks {
  std::chrono::milliseconds step{200};
  int heartbeatSteps = 10;  // one heartbeat every 2 s
  int registerSteps = 600;  // one registration every 120 s
  std::chrono::milliseconds reconnectDelay{3000};
  std::chrono::milliseconds setupRetryDelay{1000};
  // Runs at the start of every reconnection attempt; a test throws from it to fail the attempt.
  std::function<void()> beforeReconnectAttempt;
};

// Takes effect at the next CastCodeService::init.
void setCastCodeTestHooks(const CastCodeTestHooks& hooks);
CastCodeTestHooks castCodeTestHooks();

}  // namespace castcode
