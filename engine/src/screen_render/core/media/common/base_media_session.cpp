/*
 * Holds the state that sessions share: user details copied into fixed fields, a render buffer kept
 * by pointer, and a listener that key-frame requests are passed to. Derived sessions supply the
 * set-up and teardown.
 */
#include "core/media/common/base_media_session.h"

#include <cstring>

#include "shared_base/field_text.h"

namespace {
// Copies at most size - 1 bytes (never half a character) so the field always ends with a NUL.
void copyField(char* field, size_t size, const char* text) {
  // strnlen stops at the field size, so a longer text is not scanned to its end; a null text
  // counts as length 0.
  ovix_base::copyFieldText(field, size, text, text ? strnlen(text, size) : 0);
}
}  // namespace

BaseMediaSession::BaseMediaSession(int32_t channelId, BaseMediaSessionListener* listener)
    : channelId_(channelId), listener_(listener) {}

BaseMediaSession::~BaseMediaSession() = default;

void BaseMediaSession::requestIFrame() {
  // A session without a listener drops the request.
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
