/*
 * Provides a call leg that does nothing and a call user that notes which calls ended and why. A
 * test fills a session's call table with addTwoCalls, makes the session close, then compares
 * `ends` with the returned pointers.
 */
#pragma once
// Stand-ins for a call leg and the call registry, so the session bases can be watched
// ending their calls.
#include <memory>
#include <utility>
#include <vector>

#include "core/ovixcast2/ovixcast2_call.h"
#include "core/ovixcast2/ovixcast2_call_user.h"
#include "support/silent_ovixcast2_call.h"

namespace transport_test {

class FakeCall : public test_support::SilentOvixCast2Call {
 public:
  FakeCall() : SilentOvixCast2Call("digest") {}
};

class FakeCallUser : public cm::OvixCast2CallUser {
 public:
  virtual ~FakeCallUser() = default;
  int32_t onOvixCast2NewCall(std::shared_ptr<cm::OvixCast2Call>, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, const Cast2HostInfo*, const Cast2SenderInfo*,
                             const VideoMediaInfoList&) override {
    return 0;
  }
  void onOvixCast2CallEnd(std::shared_ptr<cm::OvixCast2Call> call, int32_t reason) override {
    // Stores the raw address for comparison and keeps no share of the call, which may be gone once
    // the session empties its table; do not dereference it later.
    ends.emplace_back(call.get(), reason);
  }
  void onOvixCast2CallUpdate(std::shared_ptr<cm::OvixCast2Call>, int32_t, int32_t) override {}
  int32_t onOvixCast2CallLostHeartbeat(std::shared_ptr<cm::OvixCast2Call>, int32_t) override { return 0; }
  void onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<cm::OvixCast2Call>) override {}
  void onOvixCast2CallUpdateMediaRsp(std::shared_ptr<cm::OvixCast2Call>, const VideoMediaInfo*) override {}
  std::unique_ptr<VideoMediaInfo> onOvixCast2CallReMediaNegotiation(std::shared_ptr<cm::OvixCast2Call>,
                                                                    const VideoMediaInfo*) override {
    return nullptr;
  }

  std::vector<std::pair<cm::OvixCast2Call*, int>> ends;
};

// Puts two calls in a session's table; returns them in table order.
template <class Session>
std::vector<cm::OvixCast2Call*> addTwoCalls(Session& session) {
  auto first = std::make_shared<FakeCall>();
  auto second = std::make_shared<FakeCall>();
  // The keys fix the order in which a test expects the calls to end.
  session.m_calls[1] = first;
  session.m_calls[2] = second;
  // The table holds the remaining shares after return, so these pointers stay valid while the
  // entries do.
  return {first.get(), second.get()};
}

}  // namespace transport_test
