// The TCP video path: real RTP from FFmpeg's and GStreamer's packetisers, carried in TCP
// media records, framed by the video stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "captured_rtp_test.h"
#include "core/media/common/media_timer_scheduler.h"
#include "core/media/common/mppc_client_session_jitter_buf.h"
#include "core/media/common/pc_client_h264_h265_rtp_stream.h"
#include "core/media/common/render_filter.h"
#include "ffmpeg_rtp_source.h"
#include "media_output_fakes.h"
#include "rtp_test_packets.h"
#include "tool_runner/tool_process.h"

using namespace media_output_test;

namespace {

// Checks that the video stream turns RTP packets back into the encoder's access units, and what it
// does after loss or bad framing. Packets come from FFmpeg, GStreamer or by hand; the captured
// ones pass through the TCP record form and are rewritten to host order before they reach the
// stream. A recording sink collects the frames and the test session counts key-frame requests. The
// tests set the sink before dispatchSetup and feed packets after it. The last test puts the
// play-out buffer and render filter behind the stream and compares what reaches the player
// channel.
int nalType(const Bytes& p) {
  const uint8_t t = p[12] & 0x1F;
  return t;
}

// The packets through the record form, rewritten to host order, into the stream.
void feedAsRecords(PcClientH264H265RtpStream& stream, const std::vector<Bytes>& packets) {
  Bytes wire;
  for (const auto& p : packets) appendRecord(wire, 0, p);
  std::vector<Record> records;
  // A packet over 2000 bytes makes readRecords return false, so captures have to stay below that
  // size.
  ASSERT_TRUE(readRecords(wire, records));
  ASSERT_EQ(records.size(), packets.size());
  for (auto& r : records) {
    ASSERT_EQ(r.kind, 0u);
    // Only sequence number, timestamp and SSRC change byte order; the payload from byte 12 on
    // stays as it was sent.
    toHostOrder(r.packet);
    stream.handleRtpPacket(r.packet.data(), static_cast<uint32_t>(r.packet.size()));
  }
}

// Comparing split NAL units rather than raw bytes keeps 3-byte and 4-byte start codes from
// counting as a difference.
std::vector<Bytes> nals(const Bytes& unit) { return splitAnnexB(unit.data(), unit.size()); }

// Capture asks for seven 1920x1080 pictures with a key frame every third one, so the key frames
// are pictures 0, 3 and 6. The loss test depends on that layout.
class FfmpegH264 : public CapturedRtpTest<FfmpegH264> {
 public:
  static bool Capture(RtpCapture& capture, std::string& error) {
    return captureH264Rtp(1920, 1080, 7, 3, capture, error);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(ok_);
    stream_.setSink(&sink_);
    stream_.setKeyFrameOnLoss(true);
    ASSERT_EQ(stream_.dispatchSetup(nullptr, nullptr), 0);
  }

  TestSession session_;
  RecordingFilter sink_;
  PcClientH264H265RtpStream stream_{&session_};
};

TEST_F(FfmpegH264, FramesEqualTheEncodersAccessUnits) {
  const auto& packets = capture_->packets;
  // Type 28 is a fragmented NAL unit. Without one in the capture, the comparison below would pass
  // without testing reassembly.
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const Bytes& p) { return nalType(p) == 28; }))
      << "no FU-A";
  feedAsRecords(stream_, packets);
  ASSERT_EQ(sink_.units.size(), capture_->units.size());
  for (size_t i = 0; i < sink_.units.size(); ++i) {
    EXPECT_EQ(sink_.units[i].kind, 0);
    EXPECT_EQ(nals(sink_.units[i].bytes), nals(capture_->units[i])) << "access unit " << i;
    if (i > 0) {
      // 3000 ticks at 90 kHz is one picture at 30 frames/s. The cast takes the difference modulo
      // 2^32, so a timestamp that wraps between two pictures still gives 3000.
      EXPECT_EQ(static_cast<uint32_t>(sink_.units[i].timestamp - sink_.units[i - 1].timestamp), 3000u);
    }
  }
  EXPECT_EQ(nals(sink_.units[0].bytes).front()[0] & 0x1F, 7);
  EXPECT_EQ(session_.keyFrameRequests, 0);
}

TEST_F(FfmpegH264, LostFuAStartHoldsFramesUntilTheNextKeyFrame) {
  std::vector<Bytes> packets = capture_->packets;
  // The first FU-A start of the second picture (a P picture: key frames are 0, 3, 6).
  size_t markers = 0, drop = SIZE_MAX;
  for (size_t i = 0; i < packets.size() && drop == SIZE_MAX; ++i) {
    // Byte 13 is the FU header, and its top bit marks the first fragment. The test comes before
    // the marker count, so the packet that ends picture 0 still counts as picture 0 and markers ==
    // 1 means picture 1.
    if (markers == 1 && nalType(packets[i]) == 28 && (packets[i][13] & 0x80)) drop = i;
    if (packets[i][1] & 0x80) ++markers;
  }
  ASSERT_NE(drop, SIZE_MAX);
  packets.erase(packets.begin() + static_cast<long>(drop));
  feedAsRecords(stream_, packets);
  // Picture 1 has lost the start of a slice and picture 2 is held back behind it, which leaves 7 -
  // 2 = 5 until key frame 3 opens the gate again.
  ASSERT_EQ(sink_.units.size(), 5u);  // pictures 0, 3, 4, 5, 6
  const size_t want[] = {0, 3, 4, 5, 6};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(nals(sink_.units[i].bytes), nals(capture_->units[want[i]])) << i;
  EXPECT_GE(session_.keyFrameRequests, 2);  // at the gap and for the held-back picture
}

TEST(GstreamerH264, SmallMtuStapAOfParameterSetsAndIdr) {
  char dir[] = "/tmp/h264stapXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string es = std::string(dir) + "/es.h264";
  // A tiny black picture without SEI, so parameter sets and the IDR slice fit one STAP-A.
  using tool_runner::ToolProcess;
  // Both tools take well under a second here; the limits leave room for a loaded machine.
  const tool_runner::ToolResult encode =
      ToolProcess::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "color=black:size=64x64:rate=30", "-frames:v", "4", "-c:v", "libx264", "-bf", "0",
                        "-bsf:v", "filter_units=remove_types=6", "-f", "h264", es},
                       std::chrono::seconds(30));
  ASSERT_TRUE(encode.ok()) << encode.failure;

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back. Binding before the
  // sender starts matters: the datagrams wait in the socket's receive buffer until the tool has
  // exited.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const tool_runner::ToolResult send = ToolProcess::run(
      ToolProcess::shell("gst-launch-1.0 -q filesrc location=" + es +
                         " ! h264parse ! rtph264pay mtu=200 aggregate-mode=zero-latency config-interval=0 "
                         "! udpsink sync=false host=127.0.0.1 port=" +
                         std::to_string(ntohs(addr.sin_port))),
      std::chrono::seconds(30));
  ASSERT_TRUE(send.ok()) << send.failure;
  std::vector<Bytes> packets;
  uint8_t buf[2048];
  // The sender is done by now, so an empty queue means the end; MSG_DONTWAIT makes recv return -1
  // there instead of blocking.
  for (ssize_t n; (n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) packets.emplace_back(buf, buf + n);
  close(fd);
  std::ifstream in(es, std::ios::binary);
  Bytes elementary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  ASSERT_FALSE(packets.empty());
  // Type 24 is a STAP-A, which packs several NAL units into one packet.
  ASSERT_EQ(nalType(packets[0]), 24) << "the first packet is not a STAP-A";
  EXPECT_TRUE(packets[0][1] & 0x80) << "the STAP-A does not hold the whole first picture";

  TestSession session;
  RecordingFilter sink;
  PcClientH264H265RtpStream stream(&session);
  stream.setSink(&sink);
  ASSERT_EQ(stream.dispatchSetup(nullptr, nullptr), 0);
  feedAsRecords(stream, packets);
  ASSERT_EQ(sink.units.size(), 4u);
  std::vector<int> firstTypes;
  for (const auto& n : nals(sink.units[0].bytes)) firstTypes.push_back(n[0] & 0x1F);
  EXPECT_EQ(firstTypes.front(), 7);
  EXPECT_NE(std::find(firstTypes.begin(), firstTypes.end(), 8), firstTypes.end());
  // The IDR slice has to come last, after the SPS (7) and PPS (8) it is decoded with.
  EXPECT_EQ(firstTypes.back(), 5);
  // Every NAL unit of the elementary stream arrives, in order (access-unit delimiters aside).
  std::vector<Bytes> want, got;
  // Type 9 is the access-unit delimiter. It is dropped from both sides, so it makes no difference
  // whether the tools add or remove one.
  for (auto& n : nals(elementary))
    if ((n[0] & 0x1F) != 9) want.push_back(n);
  for (const auto& u : sink.units)
    for (auto& n : nals(u.bytes))
      if ((n[0] & 0x1F) != 9) got.push_back(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(session.keyFrameRequests, 0);
}

// Hand-made packets for the key-frame gate.
class VideoGate : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_.setSink(&sink_);
    ASSERT_EQ(stream_.dispatchSetup(nullptr, nullptr), 0);
  }
  // Each call sends one whole NAL unit with the marker set, so every packet ends a frame. The
  // timestamp follows the sequence number, so a skipped number is also a skipped picture time.
  void send(uint16_t seq, const Bytes& nal) {
    Bytes p = hostRtp(seq, seq * 3000u, nal, true);
    stream_.handleRtpPacket(p.data(), static_cast<uint32_t>(p.size()));
  }
  TestSession session_;
  RecordingFilter sink_;
  PcClientH264H265RtpStream stream_{&session_};
};

// The low five bits of the first byte give the types the gate looks at: 0x67 is 7, 0x65 is 5 and
// 0x41 is 1.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f};
const Bytes kIdr = {0x65, 0x88, 0x84};
const Bytes kP = {0x41, 0x9a, 0x02};

TEST_F(VideoGate, FirstFrameMustStartWithSps) {
  stream_.setKeyFrameOnLoss(true);
  send(1, kIdr);
  EXPECT_TRUE(sink_.units.empty());
  EXPECT_EQ(session_.keyFrameRequests, 1);
  send(2, kSps);  // held back, comes out with the next slice
  send(3, kIdr);
  ASSERT_EQ(sink_.units.size(), 1u);
  // The SPS and the IDR slice share one unit although their packets carry different timestamps
  // (6000 and 9000).
  EXPECT_EQ(nals(sink_.units[0].bytes).size(), 2u);
}

TEST_F(VideoGate, LossWithKeyFrameOnLossDeliversThenHoldsUntilKeyFrame) {
  stream_.setKeyFrameOnLoss(true);
  send(1, kSps);
  send(2, kIdr);
  send(4, kP);  // gap: this frame still goes out
  send(5, kP);  // held
  send(6, kIdr);
  // The three units are SPS with IDR (1 and 2), the frame after the gap (4) and the new key frame
  // (6). An IDR slice without an SPS is enough here, unlike at the very first frame.
  ASSERT_EQ(sink_.units.size(), 3u);
  EXPECT_EQ(nals(sink_.units[2].bytes)[0], kIdr);
  // One request comes from the gap at 4 and one from the held frame 5.
  EXPECT_EQ(session_.keyFrameRequests, 2);
}

TEST_F(VideoGate, LossWithoutKeyFrameOnLossNeverStopsDelivery) {
  stream_.setKeyFrameOnLoss(false);
  send(1, kSps);
  send(2, kIdr);
  send(4, kP);
  send(5, kP);
  // Four packets give three units, because the SPS goes out together with the IDR slice.
  EXPECT_EQ(sink_.units.size(), 4u - 1u);
  EXPECT_EQ(session_.keyFrameRequests, 0);
  // A framing error still holds frames back; each held frame asks for a key frame.
  Bytes tooShort = hostRtp(6, 0, {}, true);
  // A bare 12-byte header has no NAL unit to frame. Its number 6 follows 5, so what holds back 7
  // and 8 is the framing error and not a sequence gap.
  stream_.handleRtpPacket(tooShort.data(), static_cast<uint32_t>(tooShort.size()));
  EXPECT_EQ(session_.keyFrameRequests, 0);
  send(7, kP);
  send(8, kP);
  EXPECT_EQ(sink_.units.size(), 3u);
  EXPECT_EQ(session_.keyFrameRequests, 2);
  send(9, kIdr);
  EXPECT_EQ(sink_.units.size(), 4u);
}

TEST_F(VideoGate, NullPacketIsAnError) { EXPECT_EQ(stream_.dispatchDecData(nullptr, 10), 1); }

}  // namespace

namespace {

TEST(VideoStreamSetup, CodecAndTransportChooseTheFramer) {
  struct Case {
    int vcodec, vtranType;
    int result;
  } cases[] = {
      {1, 1, 0},  // H.264 over TCP
      {2, 1, 0},  // H.265 over TCP: the H.265 framer
      {2, 0, 0},  // H.265 over UDP: the stream stays idle
      {2, 2, 0},  // H.265 over DTLS
  };
  for (const auto& c : cases) {
    TestSession session;
    PcClientH264H265RtpStream stream(&session);
    MediaPortsRecord local;
    local.vcodec = c.vcodec;
    local.vtran_type = c.vtranType;
    // All four combinations expect 0, so the result alone does not tell an idle stream from a
    // framing one.
    EXPECT_EQ(stream.dispatchSetup(&local, nullptr), c.result) << c.vcodec << "/" << c.vtranType;
    EXPECT_EQ(stream.videoCodec(), c.vcodec);
  }
}

}  // namespace

namespace {

// H.265 keeps the type in bits 1 to 6 of the first header byte: 0x40 >> 1 is 32, a VPS.
int h265Type(const Bytes& nal) { return (nal[0] >> 1) & 0x3F; }

class FfmpegH265 : public CapturedRtpTest<FfmpegH265> {
 public:
  static bool Capture(RtpCapture& capture, std::string& error) {
    return captureH265Rtp(1920, 1080, 7, 3, capture, error);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(ok_);
    // H.265 framing has to be chosen through a ports record: codec 2 over transport 1, which is
    // TCP. The H.264 fixture passes null instead.
    MediaPortsRecord local;
    local.vcodec = 2;
    local.vtran_type = 1;
    stream_.setSink(&sink_);
    stream_.setKeyFrameOnLoss(true);
    ASSERT_EQ(stream_.dispatchSetup(&local, nullptr), 0);
  }

  TestSession session_{nullptr, 123};
  RecordingFilter sink_;
  PcClientH264H265RtpStream stream_{&session_};
};

TEST_F(FfmpegH265, TcpFramesEqualTheEncodersAccessUnits) {
  const auto& packets = capture_->packets;
  // The same shift as h265Type, but at byte 12, behind the RTP header. There 48 is an aggregation
  // packet and 49 a fragment.
  auto payloadType = [](const Bytes& p) { return (p[12] >> 1) & 0x3F; };
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [&](const Bytes& p) {
    return payloadType(p) == 49;
  })) << "no FU";
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [&](const Bytes& p) {
    return payloadType(p) == 48;
  })) << "no AP";
  feedAsRecords(stream_, packets);
  ASSERT_EQ(sink_.units.size(), capture_->units.size());
  for (size_t i = 0; i < sink_.units.size(); ++i) {
    EXPECT_EQ(nals(sink_.units[i].bytes), nals(capture_->units[i])) << "access unit " << i;
  }
  EXPECT_EQ(h265Type(nals(sink_.units[0].bytes).front()), 32);  // VPS first
  EXPECT_EQ(session_.keyFrameRequests, 0);
}

TEST_F(FfmpegH265, LostFuStartHoldsFramesUntilTheNextKeyFrame) {
  std::vector<Bytes> packets = capture_->packets;
  size_t markers = 0, drop = SIZE_MAX;
  for (size_t i = 0; i < packets.size() && drop == SIZE_MAX; ++i) {
    // The H.265 payload header is two bytes long, so the FU header with the start bit is at byte
    // 14, one later than in H.264.
    if (markers == 1 && ((packets[i][12] >> 1) & 0x3F) == 49 && (packets[i][14] & 0x80)) drop = i;
    if (packets[i][1] & 0x80) ++markers;
  }
  ASSERT_NE(drop, SIZE_MAX);
  packets.erase(packets.begin() + static_cast<long>(drop));
  feedAsRecords(stream_, packets);
  ASSERT_EQ(sink_.units.size(), 5u);
  const size_t want[] = {0, 3, 4, 5, 6};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(nals(sink_.units[i].bytes), nals(capture_->units[want[i]])) << i;
  EXPECT_GE(session_.keyFrameRequests, 2);
}

}  // namespace

namespace {

// Hands out a timer id but never fires, so whatever reaches the channel was passed on during input
// and not released by a tick.
class NoTimers : public MediaTimerScheduler {
 public:
  int scheduleTimer(ACE_Event_Handler*, const void*, const ACE_Time_Value&, bool) override { return 1; }
  int cancelTimer(int) override { return 1; }
};

// The whole TCP video road in player mode 0: stream, play-out buffer passing straight on,
// render filter cutting NAL units, player channel.
TEST_F(FfmpegH264, ThroughThePlayOutBufferAndRenderFilterToTheChannel) {
  RecordingChannel channel;
  TestSession session(&channel);
  NoTimers timers;
  // The clock stands still at 5000 ms, so the 33333 µs steps checked below can only come from the
  // RTP timestamps.
  MPPCClientSessionJitterBuf buffer(&session, 1000000, timers, [] { return uint64_t{5000}; });
  RenderFilter render(&session);
  render.SetSupportMbNaul(0);
  buffer.setSink(0, 0, &render);
  buffer.start();
  // Takes effect at the next input, so it has to be set before the first packet for that frame to
  // pass straight through.
  buffer.setPendingEnable(false);
  buffer.setPlayerMode(0);
  PcClientH264H265RtpStream stream(&session);
  stream.setSink(&buffer);
  ASSERT_EQ(stream.dispatchSetup(nullptr, nullptr), 0);
  feedAsRecords(stream, capture_->packets);

  // Parameter sets alone, SEI never, each picture whole once the next one starts.
  std::vector<Bytes> want;
  for (size_t i = 0; i < capture_->units.size(); ++i) {
    Bytes picture;
    for (const auto& n : nals(capture_->units[i])) {
      const int type = n[0] & 0x1F;
      if (type == 7 || type == 8) want.push_back(n);
      // Slices are joined without start codes, in the same way as the channel's units are joined
      // below, so the two lists compare byte for byte.
      if (type == 1 || type == 5) picture.insert(picture.end(), n.begin(), n.end());
    }
    if (i + 1 < capture_->units.size()) want.push_back(picture);  // the last stays gathered
  }
  std::vector<Bytes> got;
  for (const auto& u : channel.units) {
    Bytes joined;
    for (const auto& n : nals(u.bytes)) joined.insert(joined.end(), n.begin(), n.end());
    got.push_back(joined);
  }
  EXPECT_EQ(got, want);
  // Time-line positions: 0 at the first frame, 33333 µs per picture.
  EXPECT_EQ(channel.units.front().timestamp, 0u);
  // With seven pictures this is 6 * 33333 = 199998.
  EXPECT_EQ(channel.units.back().timestamp,
            33333u * (capture_->units.size() - 1));  // the last key frame's PPS
}

}  // namespace
