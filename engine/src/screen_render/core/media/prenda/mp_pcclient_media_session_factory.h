/*
 * Declares the shared factory through which callers obtain cast media sessions by way of the
 * general factory interface.
 */
#pragma once
#include "core/media/common/media_session_factory.h"

// The product's media sessions.
class MPPCClientMediaSessionFactory : public MediaSessionFactory {
 public:
  static MPPCClientMediaSessionFactory& instance();
  BaseMediaSession* create(int32_t channelId, BaseMediaSessionListener* listener,
                           JNIPlayerChannel* channel) override;
};
