/*
 * Feeds hand-built cursor messages to MicrosoftCursorStream and compares what it reports with the
 * expected events. The helpers position, shape and continuation lay out the message bytes,
 * CursorTest::send wraps each message in one RTP packet, and RecordingCursor keeps the resulting
 * moves, hides and images. A large image comes as one shape message followed by continuations,
 * which the stream joins by image id and byte offset. The stream remembers both the image being
 * collected and the one already shown, so the order of the sends matters within a test.
 */
#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/microsoft_cursor_stream.h"
#include "media_output_fakes.h"
#include "rtp_test_packets.h"

using namespace media_output_test;

namespace {

// High byte first: the message fields are big-endian.
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}

// Type 1. The size field counts the whole message: 1 + 2 + 2 + 2 = 7 bytes.
Bytes position(uint16_t x, uint16_t y) {
  Bytes m = {1};
  put16(m, 7);
  put16(m, x);
  put16(m, y);
  return m;
}

// Type 2. The header takes 1 + 2 + 4 + 2 + 2 + 2 + 1 + 4 = 18 bytes. The total is the size of the
// whole image and may exceed the bytes carried here, in which case continuations must follow.
Bytes shape(uint32_t total, uint16_t id, uint16_t x, uint16_t y, uint8_t type, const Bytes& image) {
  Bytes m = {2};
  put16(m, static_cast<uint16_t>(18 + image.size()));
  put32(m, total);
  put16(m, id);
  put16(m, x);
  put16(m, y);
  m.push_back(type);
  put32(m, 0);
  m.insert(m.end(), image.begin(), image.end());
  return m;
}

// Type 3, with a header of 1 + 2 + 4 + 2 + 4 = 13 bytes and no position. The offset is signed so
// that a test can send -1, which goes out as 0xFFFFFFFF.
Bytes continuation(uint32_t total, uint16_t id, int32_t offset, const Bytes& image) {
  Bytes m = {3};
  put16(m, static_cast<uint16_t>(13 + image.size()));
  put32(m, total);
  put16(m, id);
  put32(m, static_cast<uint32_t>(offset));
  m.insert(m.end(), image.begin(), image.end());
  return m;
}

// A step of 13 repeats only after 256 bytes, so parts of 1000 bytes put in the wrong place change
// the picture and fail the comparison.
Bytes image(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// Does no range check: from + n must not pass the end of b.
Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Sequence numbers rise by one per send, so a "lost" part in these tests is seen only through its
// offset. The cursor is declared before the stream that is given its address, and so is destroyed
// after it.
class CursorTest : public ::testing::Test {
 protected:
  void send(const Bytes& msg) {
    Bytes p = hostRtp(seq_++, 0, msg, false, 1, 0);
    stream_.handleRtpPacket(p.data(), static_cast<uint32_t>(p.size()));
  }
  uint16_t seq_ = 0;
  RecordingCursor cursor_;
  MicrosoftCursorStream stream_{nullptr, &cursor_};
};

// Shape type 1 hides the cursor, and its position 5,5 is not reported.
TEST_F(CursorTest, PositionAndHide) {
  send(position(100, 200));
  send(shape(0, 3, 5, 5, 1, {}));
  EXPECT_EQ(cursor_.events, (std::vector<std::string>{"pos 100,200", "hide"}));
}

TEST_F(CursorTest, WholeImageIsShownOnceThenOnlyMoves) {
  const Bytes img = image(500, 1);
  send(shape(500, 1, 10, 20, 2, img));
  // The same id again means the image is already shown, so only the new position is reported.
  send(shape(500, 1, 11, 21, 2, img));
  EXPECT_EQ(cursor_.events, (std::vector<std::string>{"shape 500", "pos 10,20", "pos 11,21"}));
  EXPECT_EQ(cursor_.shapes[0], img);
}

TEST_F(CursorTest, ThreePartsAreReportedOnceInOrder) {
  const Bytes img = image(3000, 7);
  send(shape(3000, 9, 1, 2, 2, slice(img, 0, 1000)));
  send(continuation(3000, 9, 1000, slice(img, 1000, 1000)));
  // Nothing may be reported while 1000 of the 3000 bytes are still missing.
  EXPECT_TRUE(cursor_.events.empty());
  send(continuation(3000, 9, 2000, slice(img, 2000, 1000)));
  ASSERT_EQ(cursor_.events, (std::vector<std::string>{"shape 3000"}));  // no position from a continuation
  EXPECT_EQ(cursor_.shapes[0], img);
  // Shown before: the same image again only moves the cursor, which a continuation never does.
  send(shape(3000, 9, 1, 2, 2, slice(img, 0, 1000)));
  send(continuation(3000, 9, 1000, slice(img, 1000, 1000)));
  send(continuation(3000, 9, 2000, slice(img, 2000, 1000)));
  EXPECT_EQ(cursor_.events.size(), 1u);
}

TEST_F(CursorTest, LostMiddlePartIsNeverDelivered) {
  auto& logs = test_support::LogCapture::instance();
  logs.clear();
  const Bytes img = image(3000, 3);
  send(shape(3000, 4, 1, 2, 2, slice(img, 0, 1000)));
  // Only 1000 bytes have been collected when offset 2000 arrives; the gap gives up the image with
  // one warning.
  send(continuation(3000, 4, 2000, slice(img, 2000, 1000)));  // 1000..2000 lost
  EXPECT_TRUE(cursor_.events.empty());
  EXPECT_EQ(logs.find(LOG_WARN, "incomplete").size(), 1u);
  // The next image starts over.
  send(shape(3000, 5, 1, 2, 2, slice(img, 0, 1000)));
  send(continuation(3000, 5, 1000, slice(img, 1000, 1000)));
  send(continuation(3000, 5, 2000, slice(img, 2000, 1000)));
  EXPECT_EQ(cursor_.events, (std::vector<std::string>{"shape 3000"}));
}

TEST_F(CursorTest, ContinuationsOfAnotherIdAreDropped) {
  auto& logs = test_support::LogCapture::instance();
  logs.clear();
  const Bytes img = image(2000, 5);
  send(continuation(2000, 6, 1000, slice(img, 1000, 1000)));  // before any shape message
  send(shape(2000, 6, 0, 0, 2, slice(img, 0, 1000)));
  send(continuation(2000, 7, 1000, slice(img, 1000, 1000)));
  // The stray part is refused without disturbing image 6, whose own second part then completes it:
  // 1000 + 1000 = 2000.
  EXPECT_EQ(logs.find(LOG_ERROR, "invalid cursor data,CursorImageId:7 _cursorImageId:6").size(), 1u);
  send(continuation(2000, 6, 1000, slice(img, 1000, 1000)));
  EXPECT_EQ(cursor_.events, (std::vector<std::string>{"shape 2000"}));
}

TEST_F(CursorTest, OutOfRangeSizesAndOffsetsChangeNothing) {
  auto& logs = test_support::LogCapture::instance();
  logs.clear();
  const Bytes img = image(2000, 9);
  // An image larger than 512 x 512 RGBA is dropped with one line.
  send(shape(MicrosoftCursorStream::kMaxImageSize + 1, 1, 0, 0, 2, slice(img, 0, 1000)));
  send(continuation(MicrosoftCursorStream::kMaxImageSize + 1, 1, 1000, slice(img, 1000, 1000)));
  // The continuation of the dropped image adds no second line.
  EXPECT_EQ(logs.find(LOG_WARN, "larger than").size(), 1u);

  send(shape(2000, 2, 0, 0, 2, slice(img, 0, 1000)));
  send(continuation(2000, 2, -1, slice(img, 1000, 1000)));    // negative offset
  // Offset 1500 plus 1000 bytes would end at 2500, past the 2000 bytes of the image.
  send(continuation(2000, 2, 1500, slice(img, 1000, 1000)));  // beyond the image
  Bytes lying = continuation(2000, 2, 1000, slice(img, 1000, 1000));
  // Bytes 1 and 2 hold the size. The real one is 13 + 1000 = 1013 (0x03F5), so raising the low
  // byte claims 1014 with no carry.
  lying[2] = static_cast<uint8_t>(lying[2] + 1);  // size field past the packet
  send(lying);
  Bytes shortShape = shape(2000, 3, 0, 0, 2, {});
  shortShape[1] = 0;
  shortShape[2] = 17;  // below the shape header
  send(shortShape);
  send(shape(10, 4, 0, 0, 2, image(11, 0)));  // more bytes than its own image
  send(Bytes{1, 0, 7, 0});                    // position message cut short
  send(Bytes{9, 0, 3});                       // unknown type
  EXPECT_TRUE(cursor_.events.empty());
  // Image 2 still has its first 1000 bytes, so each bad message above must be refused before it
  // touches the collected data, even those that carry a new id.
  send(continuation(2000, 2, 1000, slice(img, 1000, 1000)));  // the real one still completes
  EXPECT_EQ(cursor_.events, (std::vector<std::string>{"shape 2000"}));
  EXPECT_EQ(cursor_.shapes[0], img);
}

// Id 0 after 65535 counts as a new image, although it is the smaller number; the repeated 0 is
// then a known one, which leaves two shapes for three messages.
TEST_F(CursorTest, ImageIdsWrap) {
  send(shape(4, 65535, 0, 0, 2, image(4, 1)));
  send(shape(4, 0, 0, 0, 2, image(4, 2)));
  send(shape(4, 0, 0, 0, 2, image(4, 2)));
  EXPECT_EQ(cursor_.shapes.size(), 2u);
}

}  // namespace
