/*
 * Adds up bytes and lost packets as they arrive and turns them into rates when RoundCheck closes a
 * round. The round counters restart there, while the totals run on until init. The kbps figures
 * take a round as one second.
 */
#include "core/media/common/media_statistics.h"

#include "common/logger.h"

void MediaStatistics::init() {
  roundBytes_ = 0;
  totalBytes_ = 0;
  roundStartSeq_ = 0;
  lastSeq_ = 0;
  roundLost_ = 0;
  totalLost_ = 0;
  totalExpected_ = 0;
  rounds_ = 0;
  firstPacket_ = true;
}

void MediaStatistics::addBytes(uint32_t length) {
  roundBytes_ += length;
  totalBytes_ += length;
}

void MediaStatistics::addSequence(uint16_t sequence, int32_t lost) {
  // The round starts at the first number seen, so a stream that begins at 30000 is not charged for
  // 30000 packets.
  if (firstPacket_) {
    firstPacket_ = false;
    roundStartSeq_ = sequence;
  }
  lastSeq_ = sequence;
  roundLost_ += lost;
  totalLost_ += lost;
}

void MediaStatistics::RoundCheck(float* kbpsRound, float* lostRateRound, float* kbps, float* lostRate) {
  rounds_ += 1;
  // The bit count is taken as 32-bit signed, as the senders' figures are.
  *kbpsRound = static_cast<float>(static_cast<int32_t>(roundBytes_ * 8u) / 1000.0);
  // The 16-bit difference survives a wrap: 65530 to 4 gives 10, and one loss then makes 0.1. With
  // nothing expected the rate is 0, which avoids a division by zero.
  const auto expected = static_cast<uint16_t>(lastSeq_ - roundStartSeq_);
  *lostRateRound =
      expected > roundLost_ ? static_cast<float>(static_cast<double>(roundLost_) / expected) : 0.0f;
  roundStartSeq_ = lastSeq_;
  totalExpected_ += expected;
  *kbps = static_cast<float>(static_cast<double>(totalBytes_) * 8 / (rounds_ * 1000.0));
  *lostRate = totalExpected_ > totalLost_
                  ? static_cast<float>(static_cast<double>(totalLost_) / static_cast<double>(totalExpected_))
                  : 0.0f;
  LOG_T("RoundCheck:lostpac_cur_round:%d exp_pac:%d lostrateThisRound:%f lostrate:%f bitrateKbpsThisRound:%f",
        roundLost_, static_cast<int>(expected), *lostRateRound, *lostRate, *kbpsRound);
  roundBytes_ = 0;
  roundLost_ = 0;
}

void MediaStatistics::fill(OvixCastMediaStatistics* out) {
  *out = OvixCastMediaStatistics{};
  RoundCheck(&out->kbpsRound, &out->lostRateRound, &out->kbps, &out->lostRate);
  out->absent = 0;
}
