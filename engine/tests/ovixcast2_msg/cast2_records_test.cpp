/*
 * Pins the sizes and defaults of the fixed-size host and sender records, the way copyFieldText
 * fits text into such a field, and the ids a call reports before and after setChannelId. The
 * records are read through plain char arrays, so each text must end inside its own field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/cast2_host_info.h"
#include "core/ovixcast2/cast2_sender_info.h"
#include "core/ovixcast2/cast_text_field.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "support/silent_ovixcast2_call.h"

namespace {

TEST(Cast2Records, FieldSizes) {
  Cast2HostInfo host;
  Cast2SenderInfo sender;
  EXPECT_EQ(sizeof(host.ueHostInfo), 256u);
  EXPECT_EQ(sizeof(host.IpAddr), 40u);
  EXPECT_EQ(sizeof(host.macAddr), 52u);
  EXPECT_EQ(sizeof(host.osVersion), 64u);
  EXPECT_EQ(sizeof(host.softVersion), 64u);
  EXPECT_EQ(sizeof(sender.customInfo), 512u);
  EXPECT_EQ(sizeof(sender.senderId), 256u);
  EXPECT_EQ(host.deviceType, 0u);
  EXPECT_EQ(host.ueHostInfo[0], '\0');
  Cast2ChannelAnswer answer;
  EXPECT_EQ(answer.v_media, nullptr);
  EXPECT_EQ(answer.v_media_count, 0);
}

// A field of N bytes holds at most N - 1 text bytes plus the terminator, and a UTF-8 character
// that would cross that limit is dropped whole: 254 + 2 bytes exceed 255, so 254 remain.
TEST(Cast2Records, TextsAreCutToTheirFields) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"short", "Pad", "Pad"},
      {"exactly 255", std::string(255, 'n'), std::string(255, 'n')},
      {"256 is cut to 255", std::string(256, 'n'), std::string(255, 'n')},
      {"1000 is cut to 255", std::string(1000, 'n'), std::string(255, 'n')},
      // 254 ASCII bytes and a two-byte character: the character does not fit whole.
      {"never inside a UTF-8 character", std::string(254, 'n') + "\xc3\xa9" + "x", std::string(254, 'n')},
      {"a whole character at the end stays", std::string(253, 'n') + "\xc3\xa9" + "x",
       std::string(253, 'n') + "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Cast2HostInfo host;
    // The filler makes a missing terminator visible, which a zeroed field would hide.
    std::memset(host.ueHostInfo, 'X', sizeof(host.ueHostInfo));
    copyFieldText(host.ueHostInfo, c.text);
    EXPECT_EQ(std::string(host.ueHostInfo), c.expected);
    EXPECT_EQ(host.ueHostInfo[sizeof(host.ueHostInfo) - 1], '\0');
  }
  // The limit follows the field, not a fixed 255: 512 bytes give 511.
  Cast2SenderInfo sender;
  copyFieldText(sender.customInfo, std::string(512, 'e'));
  EXPECT_EQ(std::string(sender.customInfo), std::string(511, 'e'));
}

class FakeCall : public test_support::SilentOvixCast2Call {
 public:
  explicit FakeCall(const std::string& tokon) : SilentOvixCast2Call(tokon, 10) {}
};

TEST(OvixCast2Call, ChannelIdUntilTheRegistrySetsIt) {
  std::shared_ptr<cm::OvixCast2Call> call = std::make_shared<FakeCall>("HASH");
  // The two unset values differ: channel id 0, session id -1.
  EXPECT_EQ(call->getChannelId(), 0);
  EXPECT_EQ(call->getSessionId(), -1);
  EXPECT_EQ(call->getTokon(), "HASH");
  EXPECT_TRUE(call->getSenderId().empty());
  call->setChannelId(5000007);
  EXPECT_EQ(call->getChannelId(), 5000007);
}

}  // namespace
