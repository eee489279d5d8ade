/*
 * Formats the jitter figures as one log line, emptying the reused stream and its flags first.
 */
#include "core/media/common/jitter_info.h"

std::string JitterInfo::text() {
  stream_.str(std::string());
  stream_.clear();
  stream_ << "maxjitter = " << maxjitter << " minjitter = " << minjitter << " avgJitter=" << avgJitter
          << " fJitter=" << fJitter << " fastPlayLimit=" << fastPlayLimit << "\n";
  return stream_.str();
}
