#pragma once
// Length of the server's "second" and of the idle-sweep tick; only tests shorten them.
#include <sys/time.h>

#include <atomic>

namespace ovix_conn {

class TimerScale {
 public:
  static constexpr int kSecondMs = 1000;
  static constexpr int kIdleTickMs = 5000;

  static int secondMs() { return second_.load(); }
  static int idleTickMs() { return idleTick_.load(); }
  // Takes effect for timers armed afterwards.
  static void set(int secondMs, int idleTickMs) {
    second_.store(secondMs);
    idleTick_.store(idleTickMs);
  }
  static timeval toTimeval(long long ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
  }

 private:
  static inline std::atomic<int> second_{kSecondMs};
  static inline std::atomic<int> idleTick_{kIdleTickMs};
};

}  // namespace ovix_conn
