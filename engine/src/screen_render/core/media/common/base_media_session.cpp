#include "core/media/common/base_media_session.h"

#include <cstring>

namespace {
// Copies at most size - 1 bytes so the field always ends with a NUL.
void copyField(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text == nullptr) return;
  size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
}
}  // namespace

BaseMediaSession::BaseMediaSession(int32_t channelId, BaseMediaSessionListener* listener)
    : channelId_(channelId), listener_(listener) {}

BaseMediaSession::~BaseMediaSession() = default;

void BaseMediaSession::requestIFrame() {
  if (listener_ != nullptr) listener_->onRequestIFrame();
}

void BaseMediaSession::dispatchModifyChannel(int /*type*/, int /*value*/) {}

void BaseMediaSession::setUserInfo(int deviceType, const char* name, const char* ip, const char* mac,
                                   const char* extInfo, int value) {
  userInfo_.deviceType = deviceType;
  copyField(userInfo_.senderName, sizeof(userInfo_.senderName), name);
  copyField(userInfo_.senderIp, sizeof(userInfo_.senderIp), ip);
  copyField(userInfo_.senderMac, sizeof(userInfo_.senderMac), mac);
  copyField(userInfo_.extInfo, sizeof(userInfo_.extInfo), extInfo);
  userInfo_.value = value;
}

void BaseMediaSession::setRenderBuffer(void* buffer, int32_t size) {
  renderBuffer_ = buffer;
  renderBufferSize_ = size;
}
