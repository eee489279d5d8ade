// The reorder list of a payload type, on the sequence-number cases that decide delivery.
#include "core/media/common/rtp_reorder_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/log_capture.h"

namespace {

// Builds the smallest packet these tests need: version 2, payload type 96, the sequence number in
// network order and zeros for the rest. The length must be at least 4, because bytes 0 to 3 are
// written whatever it is. With the default 20, a 12-byte header leaves 8 bytes of payload.
std::unique_ptr<RtpPacketBuffer> packet(uint16_t seq, uint32_t length = 20) {
  auto p = std::make_unique<RtpPacketBuffer>();
  std::memset(p->data.get(), 0, length);
  p->data[0] = 0x80;
  p->data[1] = 96;
  p->data[2] = static_cast<uint8_t>(seq >> 8);
  p->data[3] = static_cast<uint8_t>(seq);
  p->length = length;
  return p;
}

// Inserts each number, popping after every insert as the socket does; the delivered numbers.
std::vector<int> run(RtpReorderList& list, const std::vector<int>& arrivals, bool video, bool older) {
  std::vector<int> out;
  for (int seq : arrivals) {
    // Popping until null matters: one insert can release several packets, as when a filled list
    // gives up on a gap. Packets still held after the last arrival do not show up in the result.
    list.insert(packet(static_cast<uint16_t>(seq)));
    while (auto p = list.pop(video, older)) out.push_back(RtpReorderList::sequenceOf(*p));
  }
  return out;
}

// Audio and cursor: late packets are dropped.
std::vector<int> run_(RtpReorderList& list, const std::vector<int>& arrivals) {
  // Fixes both flags to false. A test with a local variable called run can still reach the
  // function through this name.
  return run(list, arrivals, false, false);
}

TEST(RtpReorderListTest, DeliveryTable) {
  struct Case {
    const char* what;
    int depth;
    bool video;
    bool older;
    std::vector<int> arrivals;
    std::vector<int> delivered;
  };
  // Number 11 is lost. 12 to 21 are ten packets, so the insert of 21 brings the list to its depth
  // of 10 and releases them all without 11.
  std::vector<int> afterLoss = {10};
  for (int s = 12; s <= 21; ++s) afterLoss.push_back(s);
  const Case cases[] = {
      {"video starting at 0 goes at once", 10, true, true, {0, 1, 2}, {0, 1, 2}},
      {"video starting elsewhere waits for five", 10, true, true, {7, 5, 6, 8}, {}},
      {"the oldest of five leads", 10, true, true, {7, 5, 6, 8, 9}, {5, 6, 7, 8, 9}},
      {"audio starts at once", 10, false, false, {300, 301}, {300, 301}},
      {"a gap waits until the list holds depth packets",
       10,
       false,
       false,
       afterLoss,
       {10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
      {"a late video packet is still handed on", 10, false, true, {1, 2, 3, 2}, {1, 2, 3, 2}},
      {"a late audio packet is dropped", 10, false, false, {1, 2, 3, 2, 4}, {1, 2, 3, 4}},
      {"a duplicate is dropped", 10, false, false, {1, 1, 2}, {1, 2}},
      {"sequence numbers wrap", 10, false, false, {65534, 65535, 0, 1}, {65534, 65535, 0, 1}},
      {"a cursor gap is never waited for", 1, false, false, {1, 3, 4}, {1, 3, 4}},
  };
  for (const Case& c : cases) {
    // Each case needs its own list, since the expected number and any held packets carry over from
    // one insert to the next.
    RtpReorderList list(c.depth);
    EXPECT_EQ(run(list, c.arrivals, c.video, c.older), c.delivered) << c.what;
  }
}

TEST(RtpReorderListTest, LateAudioIsDroppedAndVideoDelivered) {
  RtpReorderList audio(10);
  // After 7 the list expects 8, so 4 lies behind it and is dropped.
  EXPECT_EQ(run(audio, {5, 6, 7, 4, 8}, false, false), (std::vector<int>{5, 6, 7, 8}));
  RtpReorderList video(10);
  // After 2 the list expects 3. The packets 1000 and 1001 are only two of the ten that would end
  // the wait, so just three come out.
  EXPECT_EQ(run(video, {0, 1, 2, 1000, 1001}, true, true).size(), 3u);
  // The missing 3 is the expected number and leaves at once, ahead of the two held packets.
  video.insert(packet(3));
  EXPECT_EQ(RtpReorderList::sequenceOf(*video.pop(true, true)), 3);
}

TEST(RtpReorderListTest, HalfTheSequenceSpaceAwayDoesNotStall) {
  RtpReorderList list(2);
  // After 0 the list expects 1, and 32769 is exactly 32768 away, where a 16-bit distance is
  // neither clearly ahead nor behind. It must be kept as ahead: 32770 then fills the depth of 2
  // and both come out.
  EXPECT_EQ(run(list, {0, 32769, 32770}, false, false), (std::vector<int>{0, 32769, 32770}));
}

// Both ends are included, so range(1, 3) gives 1, 2, 3; a last below first gives an empty list.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int s = first; s <= last; ++s) out.push_back(s);
  return out;
}

// A bare {20000} among the parts is a vector holding that one number, not 20000 zeros.
std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Packets far ahead of the stream (spoofed, or a sender that restarted its numbering) move the
// expected number; the stream's own in-order packets behind it are followed again after a run.
TEST(RtpReorderListTest, InOrderPacketsBehindTheExpectedNumberAreFollowedAgain) {
  struct Case {
    const char* what;
    int depth;
    std::vector<int> arrivals;
    std::vector<int> delivered;
  };
  // This constant hides the function run, so the loop below calls run_. The packet that completes
  // the run is itself delivered: when 6 is the first one behind, delivery resumes at 5 + run. The
  // reordering case spells out 12 instead of using the constant, so a new kResyncRun means
  // revisiting it.
  const int run = RtpReorderList::kResyncRun;
  const Case cases[] = {
      {"ten audio packets far ahead", 10, concat({range(1, 5), range(20005, 20014), range(6, 30)}),
       concat({range(1, 5), range(20005, 20014), range(5 + run, 30)})},
      {"one cursor packet far ahead", 1, concat({range(1, 3), {20000}, range(4, 20)}),
       concat({range(1, 3), {20000}, range(3 + run, 20)})},
      {"a sender restarting its numbering", 10, concat({range(1000, 1010), range(1, 20)}),
       concat({range(1000, 1010), range(run, 20)})},
      {"a little reordering in the run still counts", 10,
       concat({range(1, 3), range(30000, 30009), {4, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14}}),
       concat({range(1, 3), range(30000, 30009), {12, 13, 14}})},
      {"scattered late packets stay dropped",
       10,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 11, 4, 12, 6, 13, 8, 14},
       range(1, 14)},
  };
  for (const Case& c : cases) {
    test_support::LogCapture::instance().clear();
    RtpReorderList list(c.depth);
    EXPECT_EQ(run_(list, c.arrivals), c.delivered) << c.what;
  }
}

TEST(RtpReorderListTest, EachResyncIsOneLine) {
  // The capture is shared by the whole process, and the test above triggers the same line, so old
  // entries would spoil the count.
  test_support::LogCapture::instance().clear();
  RtpReorderList list(1);
  // Two jumps, to 20000 and to 30000, each leave the real stream behind. Both are followed by
  // enough in-order packets to resync, 37 and then 40, which makes two lines however many packets
  // were dropped.
  run_(list, concat({range(1, 3), {20000}, range(4, 40), {30000}, range(41, 80)}));
  EXPECT_EQ(test_support::LogCapture::instance().find(3, "reorder list follows the stream again").size(), 2u);
}

TEST(RtpReorderListTest, HeaderChecks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  std::vector<uint8_t> ext(24, 0);
  // 0x90 is version 2 with the extension bit. The header takes 12 bytes, plus 4 for the
  // extension's own header and 4 for its one word, leaving 4 of the 24 bytes as payload.
  ext[0] = 0x90;
  ext[15] = 1;  // one extension word: header 20 bytes
  std::vector<uint8_t> extShort = ext;
  // Cut to exactly the header's 20 bytes, so no payload remains.
  extShort.resize(20);
  const Case cases[] = {
      {"header only", std::vector<uint8_t>(12, 0x80), false},
      {"one payload byte", std::vector<uint8_t>(13, 0x80), true},
      {"extension with payload", ext, true},
      {"extension block without payload", extShort, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isValidRtpPacket(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.valid) << c.what;
  // Addresses are in host order. The first lies in the link-local multicast block, which the
  // function reports as not multicast; the second is the first address past that block and the
  // third is the top of the multicast range.
  for (const auto& [ip, multicast] : std::vector<std::pair<uint32_t, bool>>{
           {0xE00000FBu, false}, {0xE0000100u, true}, {0xEFFFFFFFu, true}, {0x7F000001u, false}})
    EXPECT_EQ(isMulticastAddress(ip), multicast) << std::hex << ip;
}

TEST(RtpReorderListTest, InsertTurnsTheHeaderToHostOrder) {
  RtpReorderList list(1);
  auto p = packet(0x1234);
  // All bytes differ, so a field left in network order would read back as another number on a
  // little-endian machine, 0x04030201 for the timestamp.
  const uint8_t ts[4] = {1, 2, 3, 4}, ssrc[4] = {5, 6, 7, 8};
  std::memcpy(p->data.get() + 4, ts, 4);
  std::memcpy(p->data.get() + 8, ssrc, 4);
  list.insert(std::move(p));
  auto out = list.pop(false, false);
  ASSERT_TRUE(out);
  uint32_t t, s;
  // The fields are read with no byte swap, because insert has already rewritten them in place in
  // host order.
  std::memcpy(&t, out->data.get() + 4, 4);
  std::memcpy(&s, out->data.get() + 8, 4);
  EXPECT_EQ(RtpReorderList::sequenceOf(*out), 0x1234);
  EXPECT_EQ(t, 0x01020304u);
  EXPECT_EQ(s, 0x05060708u);
}

}  // namespace
