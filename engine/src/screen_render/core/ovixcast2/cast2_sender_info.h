#pragma once
// The sender's own identification of a setup; valid during the new-call report.
#include <cstdint>

struct Cast2SenderInfo {
  char customInfo[512] = {};  // setup "extinfo"
  char senderId[256] = {};    // the sender id of the session's login
  int32_t extFt = 0;          // setup "ext_ft"
};
