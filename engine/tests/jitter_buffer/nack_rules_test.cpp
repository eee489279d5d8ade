// The missing set, the NACK list and the rules that turn gaps into key-frame requests.
#include <algorithm>
#include <functional>

#include "jitter_buffer_fixture.h"

using namespace jb_test;

namespace {

// One insertion and its expected result. A step with handOut also takes a frame out, which moves
// the point before which numbers no longer count as missing.
struct Step {
  PacketSpec packet;
  VCMInsertResult expected;
  bool handOut = false;  // hand the next complete frame out after this packet
};

// The steps are played in order, then the NACK list is read once and compared with expectedList
// and expectedKeyFrameRequest. The limits maxList and maxAge are used only when nackOn is set.
struct NackCase {
  const char* name;
  bool nackOn;
  size_t maxList;
  int maxAge;
  std::vector<Step> steps;
  std::vector<uint16_t> expectedList;
  bool expectedKeyFrameRequest;
};

// The four builders differ only in the first-packet and last-packet flags: Whole sets both, Start
// the first, End the last, Middle neither. The H.265 cases are told apart by payload type 123
// alone, as the codec field stays kRtpVideoH264; that is why three packets of a delta frame lead
// to a request with 96 but not with 123.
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

// GoogleTest takes only letters, digits and underscores in a parameter's name and needs each name
// to be unique, so two case names must not differ in punctuation alone: "gap 12..14" becomes
// gap_12__14. The cast keeps isalnum defined for a negative char.
std::string TestName(std::string name) {
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// With a maximum age of 9, missing number 10 is 9 behind packet 19 and is asked for; behind packet
// 20 it is 10 and stays only because its resend may still come. In the last case packet 2 after
// 65533 leaves 65534, 65535, 0 and 1 missing; handing on frame 0 removes those before it, so only
// 1 is left. A span of 180,001 ticks is one tick over two seconds. After the flush at 30001 the
// count starts from that number, so 30003 leaves just 30002 missing.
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
    {"jump of 600 continued without a queued key frame flushes",
     true,
     500,
     900,
     {{Whole(0, 1000, K), kCompleteSession, true},
      {Whole(600, 5000), kOldPacket},
      {Whole(601, 5000), kFlushIndicator}},
     {},
     false},
    {"jump of 600 continued on a key-frame packet keeps its result",
     true,
     500,
     900,
     {{Whole(0, 1000, K), kCompleteSession, true},
      {Whole(600, 5000, K), kOldPacket},
      {Whole(601, 5000, K), kCompleteSession}},
     {},
     false},
    {"one packet 32,767 ahead is refused and later losses are still NACKed",
     true,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true},
      {Whole(10 + 32767, 2000), kOldPacket},
      {Whole(11, 2000), kCompleteSession, true},
      {Whole(13, 4000), kCompleteSession}},
     {12},
     false},
    {"packets far ahead of each other are each refused",
     true,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true},
      {Whole(20010, 2000), kOldPacket},
      {Whole(30010, 2000), kOldPacket},
      {Whole(11, 2000), kCompleteSession, true},
      {Whole(13, 4000), kCompleteSession}},
     {12},
     false},
    {"a sender that restarts its numbers is followed from its second packet on",
     true,
     500,
     900,
     {{Whole(10, 1000, K), kCompleteSession, true},
      {Whole(30000, 2000), kOldPacket},
      {Whole(30001, 3000), kFlushIndicator},
      {Whole(30003, 5000, K), kCompleteSession}},
     {30002},
     false},
    {"oldest missing exactly the max age behind is still asked for",
     true,
     500,
     9,
     {{Whole(9, 1000, K), kCompleteSession}, {Whole(19, 5000), kCompleteSession}},
     {10, 11, 12, 13, 14, 15, 16, 17, 18},
     false},
    {"oldest missing one more behind is kept while its resend may come",
     true,
     500,
     9,
     {{Whole(9, 1000, K), kCompleteSession},
      {Whole(19, 5000), kCompleteSession},
      {Whole(20, 6000), kCompleteSession}},
     {10, 11, 12, 13, 14, 15, 16, 17, 18},
     false},
    {"oldest missing a quarter of the cycle behind drops everything",
     true,
     20000,
     9,
     {{Whole(0, 1000, K), kCompleteSession, true},
      {Whole(2, 2000), kCompleteSession},
      {Whole(16387, 6000), kFlushIndicator}},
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

// The clock stands still throughout, so nothing in the list is held back or given up for reasons
// of time; numbers, frame types and limits decide the outcome. NackTiming covers the time rules.
TEST_P(NackRules, ListAndKeyFrameRequest) {
  const NackCase& c = GetParam();
  if (c.nackOn) NackOn(c.maxList, c.maxAge, 2000);
  for (const Step& s : c.steps) {
    ASSERT_EQ(s.expected, Insert(s.packet)) << "seq " << s.packet.seq;
    if (s.handOut) {
      ASSERT_NE(0u, HandOut()) << "seq " << s.packet.seq;
    }
  }
  // Starting from true makes the check fail if GetNackList leaves the flag unwritten when there is
  // nothing to request.
  bool requestKeyFrame = true;
  EXPECT_EQ(c.expectedList, jb.GetNackList(&requestKeyFrame));
  EXPECT_EQ(c.expectedKeyFrameRequest, requestKeyFrame);
}

INSTANTIATE_TEST_SUITE_P(JitterBuffer, NackRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return TestName(info.param.name); });

namespace {

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct RenumberedKeyFrameCase {
  const char* name;
  // The key frame's packets as the depacketiser hands them on, in order.
  std::vector<std::pair<PacketSpec, std::vector<uint8_t>>> packets;
  // The whole frame as handed on: a start code before each NAL unit, none between the fragments of
  // one.
  std::vector<uint8_t> frameBytes;
};

}  // namespace

// A sender that rebuilds its packetiser renumbers its packets at a key frame: the first packet
// after the jump is refused until the second confirms it, and then goes in first, so the key
// frame is handed on whole once its last packet arrives, without a flush or a key-frame request.
TEST_F(JitterBufferFixture, KeyFrameAfterANumberJumpIsHandedOnWhole) {
  const std::vector<uint8_t> kStartCode{0, 0, 0, 1};
  const std::vector<uint8_t> sps = Payload(12, 0x67);
  const std::vector<uint8_t> pps = Payload(5, 0x68);
  const std::vector<uint8_t> idrStart = Payload(30, 0x65);  // the rebuilt NAL header, then data
  const std::vector<uint8_t> idrMiddle = Payload(40, 0x9A);
  const std::vector<uint8_t> idrEnd = Payload(20, 0x9B);
  constexpr uint16_t kJumped = 20012;  // 20,000 past the stream's next number
  constexpr uint32_t kTs = 7000;
  // The flag first marks the first fragment of the IDR, not of the frame. In the second case it is
  // set on the packet behind the STAP-A too, and a start code has to go before that fragment.
  auto fua = [](uint16_t seq, bool first, bool marker) {
    return PacketSpec{seq, kTs, first, marker, kVideoFrameKey, kRtpVideoH264, kH264FuA};
  };
  const RenumberedKeyFrameCase cases[] = {
      {"IDR in three fragments",
       {{fua(kJumped, true, false), idrStart},
        {fua(kJumped + 1, false, false), idrMiddle},
        {fua(kJumped + 2, false, true), idrEnd}},
       Concat({kStartCode, idrStart, idrMiddle, idrEnd})},
      {"parameter sets in a STAP-A, then the IDR in two fragments",
       {{PacketSpec{kJumped, kTs, true, false, kVideoFrameKey, kRtpVideoH264, kH264StapA}, StapA({sps, pps})},
        {fua(kJumped + 1, true, false), idrStart},
        {fua(kJumped + 2, false, true), idrEnd}},
       Concat({kStartCode, sps, kStartCode, pps, kStartCode, idrStart, idrEnd})},
  };
  for (const RenumberedKeyFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    jb.Flush();
    NackOn();
    ASSERT_EQ(kCompleteSession, InsertFrame(10, 1000, kVideoFrameKey));
    ASSERT_EQ(1000u, HandOut());
    ASSERT_EQ(kCompleteSession, InsertFrame(11, 4000));
    ASSERT_EQ(4000u, HandOut());
    const VCMInsertResult expected[] = {kOldPacket, kIncomplete, kCompleteSession};
    for (size_t i = 0; i < c.packets.size(); ++i) {
      // p lives for one turn of the loop. The refused first packet appears in the finished frame,
      // so the buffer has to keep what it needs of it beyond the call that refused it.
      const OwnedPacket p = Make(c.packets[i].first, c.packets[i].second);
      bool retransmitted = false;
      ASSERT_EQ(expected[i], jb.InsertPacket(p.packet(), &retransmitted)) << "packet " << i;
      if (i + 1 < c.packets.size()) {
        ASSERT_EQ(nullptr, jb.PeekCompleteFrame(0)) << "packet " << i;
      }
    }
    // HandOut is not used here because it releases the frame before its bytes could be compared.
    // Buffer and Length are read while the frame is still held, and ReleaseFrame comes last.
    VCMEncodedFrame* frame = jb.PeekCompleteFrame(0);
    ASSERT_NE(nullptr, frame);
    VCMEncodedFrame* taken = jb.ExtractAndSetDecode(frame->TimeStamp());
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(kTs, taken->TimeStamp());
    EXPECT_EQ(kVideoFrameKey, taken->FrameType());
    EXPECT_EQ(c.frameBytes, std::vector<uint8_t>(taken->Buffer(), taken->Buffer() + taken->Length()));
    jb.ReleaseFrame(taken);
    // The stream goes on from the new numbers, with nothing to ask for.
    ASSERT_EQ(kCompleteSession, InsertFrame(kJumped + 3, kTs + 3000));
    EXPECT_EQ(kTs + 3000, HandOut());
    bool request = true;
    EXPECT_TRUE(jb.GetNackList(&request).empty());
    EXPECT_FALSE(request);
  }
}

// No NACK list is read here, so being in the missing set is enough for the packet to count as
// retransmitted. Its number leaves the set as it arrives, and the frame of 11 to 13 completes.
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

// Numbers 2 to 4 lie before the key frame that starts at 5, and 6 to 19 between it and packet 20.
// When the key frame has waited more than two seconds, the first group is dropped, the second
// stays and a new key frame is asked for.
TEST_F(JitterBufferFixture, OldIncompleteKeyFrameResetsStateAndIsRequestedAgain) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 1000, kVideoFrameKey));
  ASSERT_EQ(1000u, HandOut());
  // A round trip of 1,000 ms puts the give-up at 2,500 ms, past the 2,001 ms waited here, and lets
  // numbers be listed again after 1,000 ms, so 6 to 19 are due at the second read.
  jb.SetNackRoundTripMs(1000);  // nothing is given up within the two seconds this rule waits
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

// Beyond the max packet age a missing number is dropped once it is given up, not before.
TEST_F(JitterBufferFixture, MissingBeyondTheAgeIsKeptUntilGivenUp) {
  // Packet 20 is 10 past the oldest missing number, 10, against a limit of 9. With no round trip
  // known, numbers are given up after 250 ms: at 249 ms the packet is taken, at 250 ms it flushes.
  const struct {
    int64_t afterMs;
    VCMInsertResult expected;
  } cases[] = {{249, kCompleteSession}, {250, kFlushIndicator}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterMs);
    jb.Flush();
    NackOn(500, 9);
    ASSERT_EQ(kCompleteSession, InsertFrame(9, 1000, kVideoFrameKey));
    ASSERT_EQ(kCompleteSession, InsertFrame(19, 5000));
    bool request = false;
    ASSERT_EQ(9u, jb.GetNackList(&request).size());
    clock.AdvanceMs(c.afterMs);
    EXPECT_EQ(c.expected, InsertFrame(20, 6000));
  }
}

namespace {

// One read of the list: whether number 4 is in it and whether a key frame is requested. A false
// listed does not mean given up; between two askings the number is merely held back.
struct NackCall {
  int64_t atMs;  // after the loss was first listed
  bool listed;
  bool keyFrameRequest;
};

// The fields moduleRttsMs and resendTookMs are the two sources for the round trip; a case with
// neither shows the defaults. The calls must be in rising order of time, as a read that lists a
// number delays its next listing.
struct NackTimingCase {
  const char* name;
  std::vector<int64_t> moduleRttsMs;  // what the RTCP module reported, in turn
  int64_t resendTookMs;               // what an earlier loss's resend took after its NACK; -1: none yet
  std::vector<NackCall> calls;
};

// The spacing is the round trip, held between 20 and 1,000 ms, and 100 ms when none is known. The
// give-up comes after two and a half spacings, 250 ms for 100, but not before 180 ms: 2.5 * 60 is
// 150, yet the case with 60 ms ends at 180, as does the one with 20. The upper bound works
// differently by source: a measured 1,500 ms is cut to 1,000, while a reported 1,001 ms is ignored
// and the 200 before it stays.
const NackTimingCase kTimingCases[] = {
    {"nothing known: every 100 ms, given up after 250 ms",
     {},
     -1,
     {{0, true, false},
      {99, false, false},
      {100, true, false},
      {199, false, false},
      {200, true, false},
      {249, false, false},
      {250, false, true}}},
    {"resends took 120 ms: every 120 ms, given up after 300 ms",
     {},
     120,
     {{0, true, false},
      {119, false, false},
      {120, true, false},
      {239, false, false},
      {240, true, false},
      {299, false, false},
      {300, false, true}}},
    {"resends took 2 ms: every 20 ms, and lists every 5 ms do not hasten the give-up",
     {},
     2,
     {{0, true, false},   {5, false, false},   {10, false, false},  {15, false, false},  {20, true, false},
      {25, false, false}, {30, false, false},  {40, true, false},   {45, false, false},  {60, true, false},
      {65, false, false}, {80, true, false},   {100, true, false},  {120, true, false},  {140, true, false},
      {160, true, false}, {165, false, false}, {170, false, false}, {179, false, false}, {180, false, true}}},
    {"the module's round trip of 200 ms: every 200 ms, given up after 500 ms",
     {200},
     -1,
     {{0, true, false},
      {199, false, false},
      {200, true, false},
      {399, false, false},
      {400, true, false},
      {499, false, false},
      {500, false, true}}},
    {"the module's round trip of 60 ms wins over resends that took 300 ms",
     {60},
     300,
     {{0, true, false},
      {59, false, false},
      {60, true, false},
      {120, true, false},
      {179, false, false},
      {180, false, true}}},
    {"the module's round trip of 1 s, the bound: every 1 s, given up after 2.5 s",
     {1000},
     -1,
     {{0, true, false},
      {999, false, false},
      {1000, true, false},
      {1999, false, false},
      {2000, true, false},
      {2499, false, false},
      {2500, false, true}}},
    {"28,672,000 ms from the module is not taken: every 100 ms, given up after 250 ms",
     {28672000},
     -1,
     {{0, true, false}, {99, false, false}, {100, true, false}, {200, true, false}, {250, false, true}}},
    {"1,001 ms from the module after 200 ms keeps 200 ms",
     {200, 1001},
     -1,
     {{0, true, false}, {199, false, false}, {200, true, false}, {400, true, false}, {500, false, true}}},
    {"resends took 1.5 s: every 1 s, the bound, given up after 2.5 s",
     {},
     1500,
     {{0, true, false}, {999, false, false}, {1000, true, false}, {2000, true, false}, {2500, false, true}}},
};

}  // namespace

class NackTiming : public JitterBufferFixture, public ::testing::WithParamInterface<NackTimingCase> {};

// A missing number is asked for again only once a resend could have come back, and given up by
// the time passed, however many lists were read in between.
TEST_P(NackTiming, SpacingAndGiveUpFollowTheRoundTrip) {
  const NackTimingCase& c = GetParam();
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 1000, kVideoFrameKey));
  ASSERT_EQ(1000u, HandOut());
  bool request = false;
  // Lose number 2, ask for it and deliver it after resendTookMs, which is how the buffer measures
  // a round trip. No list is read during the wait, and 2 is still in the missing set after 300 or
  // 1,500 ms, past the default give-up of 250.
  if (c.resendTookMs >= 0) {
    ASSERT_EQ(kCompleteSession, InsertFrame(3, 3000));
    ASSERT_EQ((std::vector<uint16_t>{2}), jb.GetNackList(&request));
    clock.AdvanceMs(c.resendTookMs);
    bool retransmitted = false;
    ASSERT_EQ(kCompleteSession, Insert({2, 2000, true, true}, 20, &retransmitted));
    ASSERT_TRUE(retransmitted);
    ASSERT_EQ(2000u, HandOut());
    ASSERT_EQ(3000u, HandOut());
  }
  for (int64_t rttMs : c.moduleRttsMs) jb.SetNackRoundTripMs(rttMs);
  // Frame 5 leaves 4 missing with or without the resend above. Without it 2 and 3 are missing too,
  // but they became so at the same moment, so watching 4 stands for all.
  ASSERT_EQ(kCompleteSession, InsertFrame(5, 5000));
  const int64_t startMs = clock.TimeInMilliseconds();
  for (const NackCall& call : c.calls) {
    clock.SetMs(startMs + call.atMs);
    const std::vector<uint16_t> list = jb.GetNackList(&request);
    EXPECT_EQ(call.listed, std::find(list.begin(), list.end(), 4) != list.end()) << "at " << call.atMs;
    EXPECT_EQ(call.keyFrameRequest, request) << "at " << call.atMs;
  }
  // Each case ends with a read that requests a key frame, and giving up must also have emptied the
  // missing set.
  EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
}

INSTANTIATE_TEST_SUITE_P(JitterBuffer, NackTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return TestName(info.param.name); });
