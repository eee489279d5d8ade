/*
 * Pushes Annex B units through the render filter and checks what arrives at the recording channel.
 * By default each unit passes whole; after SetSupportMbNaul(0) the filter cuts H.264 into NAL
 * units, sends parameter sets at once and collects slices until the next picture begins. A held
 * picture therefore shows up only after one more input, which is why several tests feed an extra
 * kP0.
 */
#include "core/media/common/render_filter.h"

#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "media_output_fakes.h"
#include "rtp_test_packets.h"

using namespace media_output_test;

namespace {

Bytes sc4(const Bytes& nal) {
  Bytes b = {0, 0, 0, 1};
  b.insert(b.end(), nal.begin(), nal.end());
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Slices whose first_mb_in_slice is 0 (ue "1"), 40 and 80.
const Bytes kSps = sc4({0x67, 0x42, 0x00, 0x1f, 0xe9, 0x01});
const Bytes kPps = sc4({0x68, 0xce, 0x38, 0x80, 0x11});
const Bytes kSei = sc4({0x06, 0x05, 0x10, 0xaa, 0xbb});
const Bytes kIdr0 = sc4({0x65, 0x88, 0x84, 0x00, 0x33, 0x44});
const Bytes kP0 = sc4({0x41, 0x9a, 0x02, 0x04, 0x55});
// 40 = ue 00000101001, 80 = ue 0000001010001
const Bytes kP40 = sc4({0x41, 0x05, 0x20, 0x04, 0x55});
// Here six zeros are followed by 1010001, which is 81, so the value is 80.
const Bytes kP80 = sc4({0x41, 0x02, 0x88, 0x04, 0x55});

class RenderFilterTest : public ::testing::Test {
 protected:
  // Declaration order matters: the session takes the channel's address and the filter the
  // session's, and destruction runs in reverse.
  RecordingChannel channel_;
  TestSession session_{&channel_};
  RenderFilter filter_{&session_};

  void cut(const Bytes& unit, uint64_t ts = 1000) {
    filter_.input(0, unit.data(), static_cast<uint32_t>(unit.size()), ts);
  }
  std::vector<Bytes> delivered() const {
    std::vector<Bytes> out;
    for (const auto& u : channel_.units) out.push_back(u.bytes);
    return out;
  }
};

TEST_F(RenderFilterTest, MultiNalOnPassesEveryUnitWhole) {
  const Bytes unit = cat({kSps, kPps, kIdr0});
  cut(unit, 5);
  filter_.input(1, unit.data(), 3, 6);
  ASSERT_EQ(channel_.units.size(), 2u);
  EXPECT_EQ(channel_.units[0].bytes, unit);
  EXPECT_EQ(channel_.units[0].kind, 0);
  EXPECT_EQ(channel_.units[0].timestamp, 5u);
  EXPECT_EQ(channel_.units[1].kind, 1);
}

// The SEI unit is not delivered at all, neither with the parameter sets nor in front of the IDR.
TEST_F(RenderFilterTest, CutsParameterSetsAndHoldsThePicture) {
  filter_.SetSupportMbNaul(0);
  cut(cat({kSps, kPps, kSei, kIdr0}), 100);
  EXPECT_EQ(delivered(), (std::vector<Bytes>{kSps, kPps}));
  cut(kP0, 200);  // the next picture pushes the IDR out with its own timestamp
  ASSERT_EQ(channel_.units.size(), 3u);
  EXPECT_EQ(channel_.units[2].bytes, kIdr0);
  EXPECT_EQ(channel_.units[2].timestamp, 100u);
}

// Slices starting at macroblock 40 and 80 continue the picture begun at 0. The second kP0 starts
// again at 0 and so releases all three, with the timestamp of their own input.
TEST_F(RenderFilterTest, ThreeSlicesGiveOneCall) {
  filter_.SetSupportMbNaul(0);
  cut(cat({kP0, kP40, kP80}), 300);
  EXPECT_TRUE(channel_.units.empty());
  cut(kP0, 400);
  ASSERT_EQ(channel_.units.size(), 1u);
  EXPECT_EQ(channel_.units[0].bytes, cat({kP0, kP40, kP80}));
  EXPECT_EQ(channel_.units[0].timestamp, 300u);
}

// The last unit has no start code behind it to end it. It counts only from 8 bytes on, start code
// included.
TEST_F(RenderFilterTest, TrailingBytesAfterTheLastStartCode) {
  filter_.SetSupportMbNaul(0);
  struct Case {
    Bytes tail;
    bool kept;
  } cases[] = {
      {{0, 0, 0, 1, 0x68, 0xce, 0x38}, false},       // 7 bytes
      {{0, 0, 0, 1, 0x68, 0xce, 0x38, 0x80}, true},  // 8 bytes
  };
  for (const auto& c : cases) {
    channel_.units.clear();
    cut(cat({kSps, c.tail}));
    EXPECT_EQ(channel_.units.size(), c.kept ? 2u : 1u);
  }
}

// Payload type 123 makes the filter pass the unit whole although cutting is on. A session without
// a channel must survive input() and give a null query().
TEST_F(RenderFilterTest, H265AndNoChannel) {
  filter_.SetSupportMbNaul(0);
  TestSession h265(&channel_, 123);
  RenderFilter f(&h265);
  f.SetSupportMbNaul(0);
  const Bytes unit = cat({kSps, kPps, kIdr0});
  f.input(0, unit.data(), static_cast<uint32_t>(unit.size()), 1);
  ASSERT_EQ(channel_.units.size(), 1u);
  EXPECT_EQ(channel_.units[0].bytes, unit);

  TestSession none(nullptr);
  RenderFilter g(&none);
  g.input(0, unit.data(), static_cast<uint32_t>(unit.size()), 1);
  EXPECT_EQ(g.query(), nullptr);
  EXPECT_EQ(filter_.query(), &channel_);
}

TEST_F(RenderFilterTest, LargePictureGrowsTheSliceBuffer) {
  auto& logs = test_support::LogCapture::instance();
  logs.clear();
  filter_.SetSupportMbNaul(0);
  Bytes big = kP0;
  // The first slice ends 100 bytes short of the 524288-byte buffer and the second brings 4000, so
  // 528188 bytes must survive the move to 655360. The 0x5A filling contains no zeros that could
  // form a start code.
  big.resize(RenderFilter::kSliceBufferSize - 100, 0x5A);
  Bytes more = kP40;
  more.resize(4000, 0x5A);
  cut(cat({big, more}), 1);
  cut(kP0, 2);
  ASSERT_EQ(channel_.units.size(), 1u);
  EXPECT_EQ(channel_.units[0].bytes, cat({big, more}));
  EXPECT_EQ(logs.find(LOG_WARN, "over slice_buffer_size:524288").size(), 1u);
  EXPECT_EQ(logs.find(LOG_WARN, "slice_buffer resize to 655360").size(), 1u);
}

// start() follows setUserInfo() here and must leave the flag at its default of 1.
TEST_F(RenderFilterTest, StartSwitchesMultiNalOffOnlyWhenTheSettingIsOff) {
  session_.setUserInfo(4, "n", "1.2.3.4", "m", "e", 0);
  EXPECT_TRUE(filter_.start());
  EXPECT_EQ(filter_.supportMbNaul(), 1);  // the engine's setting stays on
}

}  // namespace
