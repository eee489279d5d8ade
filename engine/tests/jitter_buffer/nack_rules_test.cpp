// The missing set, the NACK list and the rules that turn gaps into key-frame requests.
#include <functional>

#include "jitter_buffer_fixture.h"

using namespace jb_test;

namespace {

struct Step {
  PacketSpec packet;
  VCMInsertResult expected;
  bool handOut = false;  // hand the next complete frame out after this packet
};

struct NackCase {
  const char* name;
  bool nackOn;
  size_t maxList;
  int maxAge;
  std::vector<Step> steps;
  std::vector<uint16_t> expectedList;
  bool expectedKeyFrameRequest;
};

PacketSpec Whole(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, uint8_t pt = 96) {
  return PacketSpec{seq, ts, true, true, type, kRtpVideoH264, kH264SingleNalu, pt};
}
PacketSpec Start(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, uint8_t pt = 96) {
  return PacketSpec{seq, ts, true, false, type, kRtpVideoH264, kH264SingleNalu, pt};
}
PacketSpec Middle(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, uint8_t pt = 96) {
  return PacketSpec{seq, ts, false, false, type, kRtpVideoH264, kH264SingleNalu, pt};
}
PacketSpec End(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, uint8_t pt = 96) {
  return PacketSpec{seq, ts, false, true, type, kRtpVideoH264, kH264SingleNalu, pt};
}

const VideoFrameType K = kVideoFrameKey;

const NackCase kCases[] = {
    {"gap 12..14 after 10, 11, 15",
     true,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true},
      {Whole(11, 2000), kCompleteSession, true},
      {Whole(15, 5000), kCompleteSession}},
     {12, 13, 14},
     false},
    {"retransmitted 13 leaves the set",
     true,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true},
      {Whole(11, 2000), kCompleteSession, true},
      {Whole(15, 5000), kCompleteSession},
      {Whole(13, 3500), kCompleteSession}},
     {12, 14},
     false},
    {"jump of 600 without a queued key frame refuses the packet",
     true,
     500,
     900,
     {{Whole(0, 1000, K), kCompleteSession, true}, {Whole(600, 5000), kFlushIndicator}},
     {},
     false},
    {"jump of 600 on a key-frame packet keeps its result",
     true,
     500,
     900,
     {{Whole(0, 1000, K), kCompleteSession, true}, {Whole(600, 5000, K), kCompleteSession}},
     {},
     false},
    {"oldest missing exactly the max age behind is still asked for",
     true,
     500,
     9,
     {{Whole(9, 1000, K), kCompleteSession}, {Whole(19, 5000), kCompleteSession}},
     {10, 11, 12, 13, 14, 15, 16, 17, 18},
     false},
    {"oldest missing one more behind drops everything",
     true,
     500,
     9,
     {{Whole(9, 1000, K), kCompleteSession},
      {Whole(19, 5000), kCompleteSession},
      {Whole(20, 6000), kFlushIndicator}},
     {},
     false},
    {"NACK off never records a gap",
     false,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true}, {Whole(15, 5000), kCompleteSession}},
     {},
     false},
    {"initial state, H.265 delta frame of 3 packets: list, no request",
     true,
     500,
     900,
     {{Start(1, 1000, kVideoFrameDelta, 123), kIncomplete},
      {Middle(2, 1000, kVideoFrameDelta, 123), kIncomplete},
      {Middle(4, 1000, kVideoFrameDelta, 123), kIncomplete}},
     {3},
     false},
    {"initial state, H.265 delta frame of 4 packets: request, empty list",
     true,
     500,
     900,
     {{Start(1, 1000, kVideoFrameDelta, 123), kIncomplete},
      {Middle(2, 1000, kVideoFrameDelta, 123), kIncomplete},
      {Middle(4, 1000, kVideoFrameDelta, 123), kIncomplete},
      {Middle(5, 1000, kVideoFrameDelta, 123), kIncomplete}},
     {},
     true},
    {"initial state, H.264 delta frame of 3 packets: request",
     true,
     500,
     900,
     {{Start(1, 1000), kIncomplete}, {Middle(2, 1000), kIncomplete}, {Middle(4, 1000), kIncomplete}},
     {},
     true},
    {"initial state, 2 packets: nothing yet",
     true,
     500,
     900,
     {{Start(1, 1000), kIncomplete}, {Middle(3, 1000), kIncomplete}},
     {2},
     false},
    {"initial state, key frame with its first packet: NACK as usual",
     true,
     500,
     900,
     {{Start(1, 1000, K), kIncomplete}, {End(3, 1000, K), kIncomplete}},
     {2},
     false},
    {"incomplete frames spanning more than 2 s without a key frame: request, losses still listed",
     true,
     500,
     900,
     {{Whole(1, 1000, K), kCompleteSession, true},
      {Start(3, 3000), kIncomplete},
      {Start(10, 3000 + 180001), kIncomplete}},
     {2, 4, 5, 6, 7, 8, 9},
     true},
    {"NACK entries before the handed-on frame go, across the wrap",
     true,
     500,
     900,
     {{Whole(65533, 1000, K), kCompleteSession, true},
      {Whole(2, 3000), kCompleteSession},
      {Whole(0, 2000, K), kCompleteSession, true}},
     {1},
     false},
};

}  // namespace

class NackRules : public JitterBufferFixture, public ::testing::WithParamInterface<NackCase> {};

TEST_P(NackRules, ListAndKeyFrameRequest) {
  const NackCase& c = GetParam();
  if (c.nackOn) NackOn(c.maxList, c.maxAge, 2000);
  for (const Step& s : c.steps) {
    ASSERT_EQ(s.expected, Insert(s.packet)) << "seq " << s.packet.seq;
    if (s.handOut) {
      ASSERT_NE(0u, HandOut()) << "seq " << s.packet.seq;
    }
  }
  bool requestKeyFrame = true;
  EXPECT_EQ(c.expectedList, jb.GetNackList(&requestKeyFrame));
  EXPECT_EQ(c.expectedKeyFrameRequest, requestKeyFrame);
}

INSTANTIATE_TEST_SUITE_P(JitterBuffer, NackRules, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST_F(JitterBufferFixture, RetransmittedPacketMarksItsFrame) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(10, 1000, kVideoFrameKey));
  ASSERT_EQ(1000u, HandOut());
  ASSERT_EQ(kIncomplete, Insert({11, 2000, true, false}));
  ASSERT_EQ(kIncomplete, Insert({13, 2000, false, true}));
  EXPECT_EQ((std::vector<uint16_t>{12}), jb.MissingSequenceNumbers());
  bool retransmitted = false;
  EXPECT_EQ(kCompleteSession, Insert({12, 2000, false, false}, 20, &retransmitted));
  EXPECT_TRUE(retransmitted);
  EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
}

TEST_F(JitterBufferFixture, OldIncompleteKeyFrameResetsStateAndIsRequestedAgain) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 1000, kVideoFrameKey));
  ASSERT_EQ(1000u, HandOut());
  ASSERT_EQ(kIncomplete, Insert({5, 3000, true, false, kVideoFrameKey}));
  ASSERT_EQ(kIncomplete, Insert({20, 3000 + 180001, true, false}));
  bool request = false;
  // The key frame got its last packet just now: nothing drastic yet.
  EXPECT_EQ((std::vector<uint16_t>{2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
            jb.GetNackList(&request));
  EXPECT_FALSE(request);
  clock.AdvanceMs(2001);
  const std::vector<uint16_t> list = jb.GetNackList(&request);
  EXPECT_TRUE(request);
  EXPECT_EQ((std::vector<uint16_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), list);
}

// A number the sender does not resend stays on kMaxNackRetries lists, then is given up with a
// key-frame request; a later loss is listed as usual, and a resend in time never triggers one.
TEST_F(JitterBufferFixture, UnansweredNackIsGivenUpWithAKeyFrameRequest) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 1000, kVideoFrameKey));
  ASSERT_EQ(1000u, HandOut());
  ASSERT_EQ(kCompleteSession, InsertFrame(3, 7000));
  bool request = true;
  for (int i = 0; i < VCMJitterBuffer::kMaxNackRetries; ++i) {
    ASSERT_EQ((std::vector<uint16_t>{2}), jb.GetNackList(&request)) << i;
    ASSERT_FALSE(request) << i;
  }
  ASSERT_EQ(kCompleteSession, InsertFrame(5, 13000));
  EXPECT_EQ((std::vector<uint16_t>{4}), jb.GetNackList(&request));
  EXPECT_TRUE(request);
  EXPECT_EQ((std::vector<uint16_t>{4}), jb.GetNackList(&request));
  EXPECT_FALSE(request);
  ASSERT_EQ(kCompleteSession, InsertFrame(4, 10000));
  for (int i = 0; i < 2 * VCMJitterBuffer::kMaxNackRetries; ++i) {
    ASSERT_TRUE(jb.GetNackList(&request).empty());
    ASSERT_FALSE(request);
  }
}
