#pragma once
#include <cstdint>

// The sender as a media session knows it; the player channel builds the
// application's OvixCastSessionInfo from it.
struct MediaSessionUserInfo {
  int32_t deviceType = 0;
  char senderName[64] = {};
  char senderIp[64] = {};
  char senderMac[52] = {};
  char extInfo[512] = {};
  // The channel id under which the player channel is opened (set by the session).
  int32_t playerId = 0;
  // The sender's "ext_ft".
  int32_t value = 0;
};
