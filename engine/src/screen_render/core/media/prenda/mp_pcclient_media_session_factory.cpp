/*
 * Provides one shared factory, built on first use, whose create call returns a newly allocated
 * media session that the caller has to delete.
 */
#include "core/media/prenda/mp_pcclient_media_session_factory.h"

#include "core/media/prenda/mp_pcclient_media_session.h"

MPPCClientMediaSessionFactory& MPPCClientMediaSessionFactory::instance() {
  static MPPCClientMediaSessionFactory factory;
  return factory;
}

BaseMediaSession* MPPCClientMediaSessionFactory::create(int32_t channelId, BaseMediaSessionListener* listener,
                                                        JNIPlayerChannel* channel) {
  return new MPPCClientMediaSession(channelId, listener, channel);
}
