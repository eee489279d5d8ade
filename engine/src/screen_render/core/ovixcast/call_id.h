#pragma once
#include <cstddef>
#include <cstdint>

// Names one call on one first-generation connection: the connection number the
// receiver gave at login and the sender's own call number.
struct CallID {
  uint32_t uid;
  uint32_t callNo;
};
static_assert(sizeof(CallID) == 8, "CallID is 8 bytes on the wire");

// Keys the per-connection call map: by uid, then by call number, both unsigned.
inline bool operator<(const CallID& a, const CallID& b) {
  return a.uid != b.uid ? a.uid < b.uid : a.callNo < b.callNo;
}
inline bool operator==(const CallID& a, const CallID& b) { return a.uid == b.uid && a.callNo == b.callNo; }
