#pragma once
#include <cstdint>

class BaseMediaSession;
class BaseMediaSessionListener;
class JNIPlayerChannel;

// Where the media-path agent gets a new call's media session from.
class MediaSessionFactory {
 public:
  virtual ~MediaSessionFactory() = default;
  // Null when no session can be made. `channel` is a player channel taken over from
  // the sender's earlier session, or null.
  virtual BaseMediaSession* create(int32_t channelId, BaseMediaSessionListener* listener,
                                   JNIPlayerChannel* channel) = 0;
};
