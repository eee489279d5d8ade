#pragma once
#include <cstdint>

#include "ovixcast.h"

// Byte and sequence counters of one medium of a media session, closed into bit and loss
// rates once a second. Lives on "cm.iothread".
class MediaStatistics {
 public:
  MediaStatistics() { init(); }

  void init();
  void addBytes(uint32_t length);
  // One in-order packet and the number of packets skipped since the previous one.
  void addSequence(uint16_t sequence, int32_t lost);
  // Closes the round.
  void RoundCheck(float* kbpsRound, float* lostRateRound, float* kbps, float* lostRate);
  // RoundCheck into an application record (absent 0).
  void fill(OvixCastMediaStatistics* out);

  int64_t totalBytes() const { return totalBytes_; }
  int64_t totalLost() const { return totalLost_; }
  int32_t rounds() const { return rounds_; }

 private:
  uint32_t roundBytes_;
  int64_t totalBytes_;
  uint16_t roundStartSeq_;
  uint16_t lastSeq_;
  int32_t roundLost_;
  int64_t totalLost_;
  int64_t totalExpected_;
  int32_t rounds_;
  bool firstPacket_;
};
