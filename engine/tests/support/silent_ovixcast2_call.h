/*
 * Answers a call leg's whole command set by doing nothing, with 0 for the state and for commands
 * that return a value. Tests can thus make legs cheaply and tell them apart by pointer or by what
 * the constructor was given.
 */
#pragma once
// A call leg that sends nothing, for tests where only the leg's identity matters.
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_call.h"

namespace test_support {

class SilentOvixCast2Call : public cm::OvixCast2Call {
 public:
  explicit SilentOvixCast2Call(const std::string& tokon, int32_t clientType = 0)
      : cm::OvixCast2Call(tokon), clientType_(clientType) {}

  int32_t getClientType() const override { return clientType_; }
  // Ignored, so the type given at construction stays.
  void setClientType(int32_t) override {}
  int32_t getState() const override { return 0; }
  void reject(int32_t) override {}
  void accept(const Cast2ChannelAnswer&) override {}
  int32_t hangup() override { return 0; }
  int32_t notify(int32_t) override { return 0; }
  int32_t update(int32_t, int32_t) override { return 0; }
  void update_media(const Cast2ChannelAnswer&) override {}
  void media_status(uint16_t, uint16_t) override {}

 private:
  int32_t clientType_;
};

}  // namespace test_support
