#pragma once
// A call leg that records what the receiver would send to the sender.
#include <functional>
#include <string>
#include <vector>

#include "core/ovixcast2/ovixcast2_call.h"

namespace test_support {

class FakeOvixCast2Call : public cm::OvixCast2Call {
 public:
  explicit FakeOvixCast2Call(const std::string& senderId = "", int32_t sessionId = 1);

  int32_t getClientType() const override { return 10; }
  void setClientType(int32_t) override {}
  int32_t getState() const override { return 0; }
  void reject(int32_t error) override;
  void accept(const Cast2ChannelAnswer& answer) override;
  int32_t hangup() override;
  int32_t notify(int32_t status) override;
  int32_t update(int32_t ctrl, int32_t value) override;
  void update_media(const Cast2ChannelAnswer& answer) override;
  void media_status(uint16_t audioLoss, uint16_t videoLoss) override;

  // "accept", "reject -14", "hangup", "update 2 0", "notify 1", "update_media 30 30 4000 1 1920 1080",
  // "media_status 10 3".
  std::vector<std::string> sent;
  Cast2ChannelAnswer accepted;
  // Runs after "hangup" was recorded, as a sender's answer would.
  std::function<void()> onHangup;
};

}  // namespace test_support
