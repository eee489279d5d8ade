/*
 * Checks three small pieces of the media path: packet data that owns its bytes, millisecond ticks
 * turned into ACE time values, and user info texts cut to fit their fields.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/media/common/base_media_session.h"
#include "core/media/common/pac_data.h"
#include "core/media/common/tick_time_value.h"
#include "media_output_fakes.h"

using namespace media_output_test;

namespace {

TEST(PacData, CopiesItsBytes) {
  uint8_t bytes[3] = {1, 2, 3};
  auto p = std::make_shared<PacData>(bytes, 3, 123456, true);
  bytes[0] = 9;
  EXPECT_EQ(p->data()[0], 1);
  EXPECT_EQ(p->size(), 3u);
  EXPECT_EQ(p->timestamp(), 123456);
  EXPECT_TRUE(p->isVideo());
  // A null source of length zero is allowed, and data() still gives a usable non-null pointer.
  PacData empty(nullptr, 0, 0, false);
  EXPECT_NE(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

// Ticks are read as signed: 0xFFFFFFFF is -1 ms, so 0 s and -1000 us. Seconds and microseconds
// both carry the sign.
TEST(TickTimeValue, SignedThirtyTwoBitTicks) {
  struct Case {
    uint32_t ms;
    long sec;
    long usec;
  } cases[] = {
      {1234567, 1234, 567000},
      {0x80000000u, -2147483, -648000},
      {0xFFFFFFFFu, 0, -1000},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    ACE_Time_Value tv = tickTimeValueFromMs(c.ms);
    EXPECT_EQ(static_cast<long>(tv.sec()), c.sec) << c.ms;
    EXPECT_EQ(static_cast<long>(tv.usec()), c.usec) << c.ms;
  }
  ACE_Time_Value now;
  getTickTimeValue(now);  // whatever the uptime, it is a valid value
  EXPECT_LT(now.usec(), 1000000);
}

// 600 characters overflow each field. A strnlen of size - 1 shows the text was cut with its
// terminator in the last byte.
TEST(MediaSessionUserInfo, TextsThatFillTheirFieldStayTerminated) {
  TestSession session;
  const std::string longText(600, 'x');
  session.setUserInfo(5, longText.c_str(), longText.c_str(), longText.c_str(), longText.c_str(), 3);
  const MediaSessionUserInfo& info = session.getUserInfo();
  EXPECT_EQ(strnlen(info.senderName, sizeof(info.senderName)), sizeof(info.senderName) - 1);
  EXPECT_EQ(strnlen(info.senderIp, sizeof(info.senderIp)), sizeof(info.senderIp) - 1);
  EXPECT_EQ(strnlen(info.senderMac, sizeof(info.senderMac)), sizeof(info.senderMac) - 1);
  EXPECT_EQ(strnlen(info.extInfo, sizeof(info.extInfo)), sizeof(info.extInfo) - 1);
  EXPECT_EQ(info.deviceType, 5);
  EXPECT_EQ(info.value, 3);
}

}  // namespace
