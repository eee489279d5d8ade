/*
 * Places test calls on a private registry and shows what became of them. place() turns a Sender
 * into host, sender and offer data, hands them with a new fake leg to the registry, and returns
 * the leg with the registry's answer; session() then finds the media session by the leg's channel
 * id. The test class drops cc before it removes the callback table, since closing players still
 * call into it.
 */
#pragma once
// A call registry and media-path agent of their own, over test media sessions, a port
// manager of their own, a settable session limit and clock, and the recording callback table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/channel_id_allocator.h"
#include "core/ovixcast/mp_agent.h"
#include "interface/interface/ovix_cast_context.h"
#include "interface/jni/jni_player_channel.h"
#include "support/callback_table_fixture.h"
#include "support/fake_media_session.h"
#include "support/fake_ovixcast2_call.h"
#include "support/log_capture.h"
#include "support/recording_callbacks.h"

namespace callctrl_test {

using test_support::CallbackTableFixture;
using test_support::FakeMediaSession;
using test_support::FakeMediaSessionFactory;
using test_support::FakeOvixCast2Call;
using test_support::LogCapture;
using test_support::RecordingCallbacks;

struct Sender {
  std::string senderId;
  std::string ip = "10.0.0.5";
  uint32_t deviceType = 1;
  std::string name = "Pixel";
  int32_t vTranFt = 1;
};

struct Placed {
  std::shared_ptr<FakeOvixCast2Call> leg;
  int32_t answer;
  // Read from the leg at each call, not kept from the time of placing.
  int32_t channelId() const { return leg->getChannelId(); }
};

class CallControl {
 public:
  CallControl()
      : factory(ports),
        agent(
            &factory, ports, [this] { return maxSessions; }, [this] { return now; }),
        registry(&agent, &ids) {}

  Placed place(const Sender& s) {
    // Each placed call gets the next session id, so repeated calls from one sender differ in it.
    auto leg = std::make_shared<FakeOvixCast2Call>(s.senderId, nextSessionId++);
    Cast2HostInfo host;
    std::strncpy(host.ueHostInfo, s.name.c_str(), sizeof(host.ueHostInfo) - 1);
    std::strncpy(host.IpAddr, s.ip.c_str(), sizeof(host.IpAddr) - 1);
    std::strncpy(host.macAddr, "aa:bb:cc:dd:ee:ff", sizeof(host.macAddr) - 1);
    host.deviceType = s.deviceType;
    Cast2SenderInfo sender;
    std::strncpy(sender.senderId, s.senderId.c_str(), sizeof(sender.senderId) - 1);
    auto offer = std::make_shared<VideoMediaInfo>();
    offer->init(30, 30, 4000, 1, 1920, 1080);
    const int32_t answer =
        registry.onOvixCast2NewCall(leg, 30000, 0, s.vTranFt, 30002, 0, 1, 0, &host, &sender, {offer});
    return {leg, answer};
  }

  FakeMediaSession* session(const Placed& p) const { return factory.session(p.channelId()); }

  // Order matters: factory, agent and registry are built from members declared above them and
  // destroyed before those, so the registry goes while its agent and ids still exist.
  OvixCastPortManager ports;
  FakeMediaSessionFactory factory;
  // The agent reads this and now through lambdas, so a test may change either between calls.
  int32_t maxSessions = 0;
  uint64_t now = 100000;
  ChannelIdAllocator ids;
  MPAgent agent;
  cm::CallManager registry;
  int32_t nextSessionId = 1;
};

class CallControlTest : public CallbackTableFixture {
 protected:
  void SetUp() override { installCallbacks(); }
  void TearDown() override {
    // What is left closes its players while the table is still there.
    cc.reset();
    removeCallbacks();
  }

  // Made with the fixture, before SetUp() has installed the table.
  std::unique_ptr<CallControl> cc = std::make_unique<CallControl>();
};

}  // namespace callctrl_test
