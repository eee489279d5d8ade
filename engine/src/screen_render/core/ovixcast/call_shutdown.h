#pragma once
#include <cstdint>
#include <functional>

namespace cm {

class CallManager;
class ReactorThread;

// Ends every call at engine shut-down. Runs on the host's thread; the registry itself is only
// touched on its reactor thread, each step posted there and waited for within a bound.
class CallShutdown {
 public:
  static constexpr uint32_t kDefaultStepMs = 500;
  // A sender that has not answered "hangup" after this many further steps is not waited for.
  static constexpr int kMaxExtraSteps = 6;
  // A reactor thread that does not run posted work within this time is given up on.
  static constexpr uint32_t kWorkTimeoutMs = 2000;

  // `thread` may be null when the engine never started.
  CallShutdown(ReactorThread* thread, CallManager* registry, uint32_t stepMs = kDefaultStepMs);

  // "hangup" to every sender, a bounded wait for them to end their calls, then the end of
  // the calls that remain, so every player is closed and every media port returned.
  void run();

 private:
  // False when the thread did not run it in time; `result` is then untouched.
  bool runOnThread(const std::function<bool()>& fn, bool* result);

  ReactorThread* thread_;
  CallManager* registry_;
  uint32_t stepMs_;
};

}  // namespace cm
