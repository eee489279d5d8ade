#pragma once
// How a first-generation session reports its calls to the call registry; every
// operation runs synchronously on the reactor thread.
#include <memory>

#include "core/ovixcast/call.h"
#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/user_info.h"

namespace cm {

class ICallUser {
 public:
  virtual ~ICallUser() = default;

  // The registry answers the sender through call->accept or call->reject; the result is not used.
  virtual int onNewCall(std::shared_ptr<Call> call, MediaDesp* media, UserInfo* userInfo) = 0;
  virtual void onConnectCall(std::shared_ptr<Call> call, MediaDesp* media) = 0;
  // Reasons: 0 sender hung up, logged out or stopped its heartbeats; 2 receiver hung up;
  // -6 / -1 transport closed; -7 / -14 / -15 and others media path refusals.
  virtual void onCallEnd(std::shared_ptr<Call> call, int reason) = 0;
  virtual void onCallUpdate(std::shared_ptr<Call> call, MediaDesp* media) = 0;
  virtual void onIFrameRequest(std::shared_ptr<Call> call) = 0;
};

}  // namespace cm
