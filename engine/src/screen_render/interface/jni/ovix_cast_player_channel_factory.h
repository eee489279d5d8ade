#pragma once
#include "interface/jni/player_channel_imp_win.h"

// Opens a player channel for a new media session and closes it again.
class OvixCastPlayerChannelFactory {
 public:
  // Null when the application refuses the cast; it has then already had its onSessionClose.
  static PlayerChannelImpWin* create(Cast2ChannelAnswer* local, MediaSessionUserInfo* info);
  // Closes (the application's onSessionClose) and deletes; null does nothing.
  static void release(JNIPlayerChannel* channel);
};
