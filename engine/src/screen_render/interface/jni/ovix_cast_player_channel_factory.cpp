#include "interface/jni/ovix_cast_player_channel_factory.h"

PlayerChannelImpWin* OvixCastPlayerChannelFactory::create(Cast2ChannelAnswer* local,
                                                          MediaSessionUserInfo* info) {
  auto* channel = new PlayerChannelImpWin();
  if (channel->open(local, info)) return channel;
  // The application took the id at open; it must hear that the id is gone again.
  channel->close();
  delete channel;
  return nullptr;
}

void OvixCastPlayerChannelFactory::release(JNIPlayerChannel* channel) {
  if (channel == nullptr) return;
  channel->close();
  delete channel;
}
