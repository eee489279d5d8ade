#include "core/media/prenda/mp_pcclient_media_session_factory.h"

#include "common/logger.h"

MPPCClientMediaSessionFactory& MPPCClientMediaSessionFactory::instance() {
  static MPPCClientMediaSessionFactory factory;
  return factory;
}

BaseMediaSession* MPPCClientMediaSessionFactory::create(int32_t channelId, BaseMediaSessionListener* /*listener*/,
                                                        JNIPlayerChannel* /*channel*/) {
  // This build carries no media session implementation, so every set-up is refused.
  LOG_E("no media session implementation in this build, channel:%d refused", channelId);
  return nullptr;
}
