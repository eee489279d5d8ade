#pragma once
// A log line that a peer can trigger once per packet or record would flood the log: it is
// written at the first event, then at most once per window, carrying the number of events
// since the line before. One instance per line and per object, used from one thread.
#include <cstdint>

namespace ovix_base {

class BurstLog {
 public:
  static constexpr int64_t kDefaultWindowMs = 10000;

  explicit BurstLog(int64_t windowMs = kDefaultWindowMs) : windowMs_(windowMs) {}

  // Counts one event at nowMs; true when its line is to be written now, and then *count holds
  // the events that line stands for (1 for a lone event).
  bool hit(int64_t nowMs, uint64_t* count);
  // The same on the monotonic clock.
  bool hit(uint64_t* count);

  uint64_t events() const { return events_; }

 private:
  int64_t windowMs_;
  bool written_ = false;
  int64_t lastLineMs_ = 0;
  uint64_t pending_ = 0;
  uint64_t events_ = 0;
};

}  // namespace ovix_base
