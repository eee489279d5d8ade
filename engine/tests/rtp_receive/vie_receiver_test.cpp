// The RTP receive front end: reception on/off, SSRC and CSRC tracking, padding-only
// packets, the codec per payload type, and real GStreamer streams into the real video
// receiver; sender reports of GStreamer's rtpbin reach the RTCP receiver.
#include "core/media/rtp/vie_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../rtcp/fake_clock.h"
#include "../rtcp/packet_sink.h"
#include "../rtp/media_tools.h"
#include "../support/log_capture.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/video_receiver.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/receive_statistics.h"
#include "core/media/rtp/rtp_data.h"
#include "core/media/rtp/rtp_feedback.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "core/media/rtp/rtp_receiver.h"

namespace {

using rtp_test::Bytes;

// The log output is replaced once, before any receiver thread logs.
[[maybe_unused]] test_support::LogCapture& g_log = test_support::LogCapture::instance();

// Records SSRC and CSRC notifications in call order. With a module set, each reported SSRC is also
// passed on to it, which is how the rtpbin test tells the RTCP side which sender to follow;
// without one, the calls are only recorded.
class RecordingFeedback : public RtpFeedback {
 public:
  int32_t OnInitializeDecoder(uint8_t, const char[kRtpPayloadNameSize], int32_t, size_t, uint32_t) override {
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t ssrc) override {
    ssrcs.push_back(ssrc);
    if (module) module->SetRemoteSSRC(ssrc);
  }
  void OnIncomingCSRCChanged(uint32_t csrc, bool added) override { csrcs.emplace_back(csrc, added); }

  rtcp::RtpRtcp* module = nullptr;
  std::vector<uint32_t> ssrcs;
  std::vector<std::pair<uint32_t, bool>> csrcs;
};

struct Payload {
  bool null_payload;
  size_t size;
  RtpPacketHeaderInfo header;
};

class RecordingData : public RtpData {
 public:
  // Copies the header by value and notes only whether the data pointer was null, so the checks can
  // run after the packet is gone. The header itself must not be null, not even for a padding-only
  // packet.
  int32_t OnReceivedPayloadData(const uint8_t* data, size_t size,
                                const RtpPacketHeaderInfo* header) override {
    payloads.push_back(Payload{data == nullptr, size, *header});
    return 0;
  }
  bool OnRawPacket(const uint8_t*, size_t) override { return true; }
  std::vector<Payload> payloads;
};

struct Frame {
  int32_t codec;
  int32_t frame_type;
  size_t length;
  uint32_t timestamp;
};

class RecordingImages : public EncodedImageCallback {
 public:
  // A null info is stored as codec -1 rather than dereferenced. The pixel or bitstream data is not
  // kept, only the fields the tests compare.
  EncodedImageResult OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* info) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(Frame{info ? info->codecType : -1, image.frameType, image.length, image.timestamp});
    return EncodedImageResult();
  }
  std::mutex mutex;
  std::vector<Frame> frames;
};

// A hand-made RTP packet: 12-byte header, CSRCs, payload, optional padding.
Bytes MakeRtp(uint8_t payload_type, uint16_t seq, uint32_t timestamp, uint32_t ssrc,
              const std::vector<uint32_t>& csrcs = {}, const Bytes& payload = {0x65, 0x88, 0x84},
              uint8_t padding = 0) {
  // The first byte holds version 2 (0x80), the padding bit (0x20) and the CSRC count in its low
  // four bits, so at most 15 CSRCs fit. One CSRC with padding gives 0x80 | 0x20 | 1 = 0xA1. A
  // payload type below 128 leaves the marker bit, the top bit of the second byte, clear.
  Bytes p = {static_cast<uint8_t>(0x80 | (padding ? 0x20 : 0) | csrcs.size()), payload_type,
             static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
  // Network byte order, high byte first: a timestamp of 100 is written as 00 00 00 64 in hex.
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(timestamp >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(ssrc >> shift));
  for (uint32_t c : csrcs) {
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(c >> shift));
  }
  p.insert(p.end(), payload.begin(), payload.end());
  // The last padding byte states how many there are, itself included: a padding of 8 appends seven
  // zeros and then 8.
  for (uint8_t i = 1; i <= padding; ++i) p.push_back(i == padding ? padding : 0);
  return p;
}

// A parse failure marks the test as failed but does not stop it, since a function that returns a
// value cannot use ASSERT; the header then comes back as the parser left it.
RtpHeaderInfo Parse(const Bytes& packet) {
  std::unique_ptr<RtpHdrParser> parser(RtpHdrParser::Create());
  RtpHeaderInfo header;
  EXPECT_TRUE(parser->Parse(packet.data(), packet.size(), &header));
  return header;
}

class RtpReceiverTest : public ::testing::Test {
 protected:
  // Drives RtpReceiver directly, so the codec is the caller's choice and is not looked up from the
  // payload type. The payload handed over runs from the end of the header to the end of the
  // packet, with any padding still in it.
  bool Feed(const Bytes& packet, RtpVideoCodec codec = kRtpVideoH264) {
    const RtpHeaderInfo header = Parse(packet);
    RtpPayloadSpecifics specifics;
    specifics.video_codec = codec;
    return receiver_->IncomingRtpPacket(header, packet.data() + header.header_length,
                                        packet.size() - header.header_length, specifics, true);
  }

  test_support::FakeClock clock_;
  RecordingData data_;
  RecordingFeedback feedback_;
  RtpPayloadRegistry registry_;
  // Declared last because it is given pointers to the four members above: it is built after them
  // and destroyed before them.
  std::unique_ptr<RtpReceiver> receiver_ = RtpReceiver::Create(&clock_, &data_, &feedback_, &registry_);
};

TEST_F(RtpReceiverTest, SsrcChangesAreReportedAndSsrcZeroOnlyOnce) {
  // SSRC 0 is a valid value, so the very first packet must be reported although it carries 0. Five
  // packets give three reports, because 2 and 4 repeat the current SSRC and 5 goes back to 0 after
  // 0xAAAA.
  ASSERT_TRUE(Feed(MakeRtp(96, 1, 100, 0)));
  ASSERT_TRUE(Feed(MakeRtp(96, 2, 200, 0)));
  ASSERT_TRUE(Feed(MakeRtp(96, 3, 300, 0xAAAA)));
  ASSERT_TRUE(Feed(MakeRtp(96, 4, 400, 0xAAAA)));
  ASSERT_TRUE(Feed(MakeRtp(96, 5, 500, 0)));
  EXPECT_EQ(feedback_.ssrcs, (std::vector<uint32_t>{0, 0xAAAA, 0}));
  EXPECT_EQ(receiver_->CurrentSsrc(), 0u);
}

TEST_F(RtpReceiverTest, CsrcChangesTable) {
  // The steps share one receiver, so each list is compared with that of the step before. Going
  // from {0xA} to {0xB} expects the addition first and the removal second.
  struct Step {
    std::vector<uint32_t> csrcs;
    std::vector<std::pair<uint32_t, bool>> calls;
  };
  const std::vector<Step> steps = {
      {{}, {}},    {{0xA}, {{0xA, true}}}, {{0xB}, {{0xB, true}, {0xA, false}}},
      {{0xB}, {}}, {{}, {{0xB, false}}},   {{0}, {{0, true}}},  // a zero CSRC: only the count grew
  };
  uint16_t seq = 1;
  for (const Step& s : steps) {
    feedback_.csrcs.clear();
    // The SSRC stays 5 while sequence number and timestamp move on (1 and 100, 2 and 200), so the
    // CSRC list is the only part of the stream identity that changes.
    ASSERT_TRUE(Feed(MakeRtp(96, seq, seq * 100u, 5, s.csrcs)));
    EXPECT_EQ(feedback_.csrcs, s.calls) << "step " << seq;
    ++seq;
  }
}

TEST_F(RtpReceiverTest, PaddingOnlyPacketReachesTheSinkEmpty) {
  // The receiver is handed the 8 padding bytes as payload and must strip them: the sink sees a
  // null pointer and size 0. The codec still comes through from the specifics, although there is
  // no payload to read it from.
  ASSERT_TRUE(Feed(MakeRtp(96, 7, 700, 5, {}, {}, 8), kRtpVideoH265));
  ASSERT_EQ(data_.payloads.size(), 1u);
  const Payload& p = data_.payloads[0];
  EXPECT_TRUE(p.null_payload);
  EXPECT_EQ(p.size, 0u);
  EXPECT_EQ(p.header.frame_type, kEmptyFrame);
  EXPECT_EQ(p.header.video.codec, kRtpVideoH265);
  EXPECT_EQ(p.header.video.width, 0);
  EXPECT_EQ(p.header.video.codec_header.nalus_length, 0u);
  EXPECT_EQ(p.header.header.sequence_number, 7);
}

TEST_F(RtpReceiverTest, LastTimestampNeedsAnInOrderPacketAfterTheSsrcChange) {
  uint32_t ts = 0;
  EXPECT_FALSE(receiver_->LastTimestamp(&ts));
  ASSERT_TRUE(Feed(MakeRtp(96, 1, 9000, 5)));
  ASSERT_TRUE(receiver_->LastTimestamp(&ts));
  EXPECT_EQ(ts, 9000u);
  // 0x7C & 0x1F is 28, the FU-A type, whose FU header would be the second byte; the payload here
  // ends after the first.
  const Bytes other = MakeRtp(96, 1, 1234, 6, {}, {0x7C});  // new SSRC, FU-A without its FU header: refused
  EXPECT_FALSE(Feed(other));
  // The SSRC change takes effect before the payload is parsed. The refused packet is therefore
  // still reported as SSRC 6, and the 9000 of the old stream is no longer offered as the last
  // timestamp.
  EXPECT_FALSE(receiver_->LastTimestamp(&ts));
  EXPECT_EQ(feedback_.ssrcs.back(), 6u);
}

class ViEReceiverTest : public ::testing::Test {
 protected:
  // NACK is off in both the video receiver and the front end, so these tests do not depend on
  // retransmission.
  ViEReceiverTest() {
    video_receiver_.SetNackMode(kNoNack, -1, -1);
    vie_.SetReceiveTransportSequenceNumberStatus(true, ViEReceiver::kTransportSequenceNumberId);
    vie_.SetNackStatus(false, ViEReceiver::kNackReorderingThreshold);
  }
  // Stops the video receiver while the clock, images and timing it points to still exist; members
  // are destroyed only after this body has run.
  ~ViEReceiverTest() override { video_receiver_.StopProcess(); }

  // Runs one decode step after each packet, even a refused one, so a finished frame can reach
  // images_ before the next packet. The result is that of the receive call, not of the decode.
  int Insert(const Bytes& packet) {
    const int r = vie_.ReceivedRTPPacket(packet.data(), packet.size(), -1);
    video_receiver_.Decode(0);
    return r;
  }
  // Null until a packet of that SSRC has been counted, so a test that expects a count must check
  // it or be sure of an accepted packet.
  StreamStatistician* Stats(uint32_t ssrc) { return vie_.GetReceiveStatistics()->GetStatistician(ssrc); }

  // The order matters: vie_ points to video_receiver_, which points to the clock, images and
  // timing. Reverse destruction takes the users down first.
  test_support::FakeClock clock_;
  RecordingImages images_;
  VCMTiming timing_{&clock_};
  VideoReceiver video_receiver_{&clock_, nullptr, &images_, &timing_};
  RecordingFeedback feedback_;
  ViEReceiver vie_{&video_receiver_, &feedback_, &clock_};
};

TEST_F(ViEReceiverTest, NothingIsTakenBeforeStartOrAfterStop) {
  const Bytes packet = MakeRtp(96, 1, 100, 5);
  EXPECT_EQ(Insert(packet), -1);
  EXPECT_EQ(vie_.ReceivedRTCPPacket(packet.data(), packet.size()), -1);
  EXPECT_EQ(Stats(5), nullptr);
  EXPECT_TRUE(feedback_.ssrcs.empty());

  vie_.StartReceive();
  EXPECT_EQ(Insert(packet), 0);
  ASSERT_NE(Stats(5), nullptr);
  vie_.StopReceive();
  EXPECT_EQ(Insert(MakeRtp(96, 2, 200, 5)), -1);
  // The statistics outlive StopReceive, and the count stays at 1 because the second packet was
  // turned away before it was counted.
  StreamDataCounters counters;
  Stats(5)->GetDataCounters(&counters);
  EXPECT_EQ(counters.transmitted.packets, 1u);
}

TEST_F(ViEReceiverTest, PaddingOnlyPacketIsTakenByTheVideoReceiverAndCountedAsPadding) {
  vie_.StartReceive();
  // The packet is 20 bytes long and must be split into 12 of header, 8 of padding and 0 of
  // payload. It is accepted with 0 yet yields no image.
  EXPECT_EQ(Insert(MakeRtp(96, 1, 100, 5, {}, {}, 8)), 0);
  StreamDataCounters counters;
  Stats(5)->GetDataCounters(&counters);
  EXPECT_EQ(counters.transmitted.packets, 1u);
  EXPECT_EQ(counters.transmitted.padding_bytes, 8u);
  EXPECT_EQ(counters.transmitted.payload_bytes, 0u);
  EXPECT_EQ(counters.transmitted.header_bytes, 12u);
  EXPECT_TRUE(images_.frames.empty());
}

TEST_F(ViEReceiverTest, BadHeaderIsNotCountedARefusedPayloadIs) {
  auto& log = test_support::LogCapture::instance();
  // The log capture is shared by the whole test program, so it is emptied first to make the line
  // counts below belong to this test.
  log.clear();
  vie_.StartReceive();
  // One byte short of the 12-byte fixed RTP header.
  const Bytes short_packet(11, 0x80);
  EXPECT_EQ(Insert(short_packet), -1);
  EXPECT_EQ(log.find(2, "ViEReceiver::InsertRTPPacket, rtp_header_parser_->Parse() failed-----").size(), 1u);

  // With no video receiver the header parses but the payload has nowhere to go. The failure is
  // logged once by the payload callback and once by its caller, and the call returns -1.
  ViEReceiver without_video(nullptr, &feedback_, &clock_);
  without_video.StartReceive();
  const Bytes packet = MakeRtp(96, 1, 100, 9);
  EXPECT_EQ(without_video.ReceivedRTPPacket(packet.data(), packet.size(), -1), -1);
  EXPECT_EQ(log.find(2, "ViEReceiver::OnReceivedPayloadData failed").size(), 1u);
  EXPECT_EQ(log.find(2, "ParseRtpPacket failed").size(), 1u);
  StreamDataCounters counters;
  // The packet was counted before its payload was delivered, so the refusal does not undo the
  // count.
  ASSERT_NE(without_video.GetReceiveStatistics()->GetStatistician(9), nullptr);
  without_video.GetReceiveStatistics()->GetStatistician(9)->GetDataCounters(&counters);
  EXPECT_EQ(counters.transmitted.packets, 1u);
}

TEST_F(ViEReceiverTest, RtcpWithoutModuleOrRttLeavesCaptureTimeUnknown) {
  vie_.StartReceive();
  // An empty receiver report: version 2 with no report blocks, type 201, length 1 (32-bit words
  // minus one, so 8 bytes) and sender SSRC 1.
  const Bytes rr = {0x80, 201, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(vie_.ReceivedRTCPPacket(rr.data(), rr.size()), -1);  // no module attached
  test_support::RecordingTransport transport;
  rtcp::RtpRtcp module(&clock_, nullptr, vie_.GetReceiveStatistics(), &transport);
  vie_.SetRtpRtcpModule(&module);
  EXPECT_EQ(vie_.ReceivedRTCPPacket(rr.data(), rr.size()), 0);
  // The top two bits of 0x40 give version 1, and RTCP requires 2, so this fails with the module
  // attached as well.
  const Bytes garbage = {0x40, 201, 0, 0};
  EXPECT_EQ(vie_.ReceivedRTCPPacket(garbage.data(), garbage.size()), -1);
  module.Stop();
}

// ---- real streams

std::string GstPipeline(const std::string& encoder, const std::string& payloader, int pt) {
  // Zero latency: no B-frames, so every frame leaves the jitter buffer in order.
  return "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240 ! " + encoder +
         " tune=zerolatency key-int-max=5 ! " + payloader + " mtu=600 pt=" + std::to_string(pt) +
         " ! udpsink host=127.0.0.1 port={PORT} sync=false";
}

TEST_F(ViEReceiverTest, GstreamerStreamsComeOutAsFramesOfTheCodecThePayloadTypeNames) {
  struct Case {
    const char* name;
    std::string pipeline;
    int32_t codec;
  };
  const Case cases[] = {
      {"H.264 as 96", GstPipeline("x264enc", "rtph264pay", 96), kVCMCodecH264},
      {"H.265 as 123", GstPipeline("x265enc", "rtph265pay", 123), kVCMCodecH265},
      {"H.264 as 100", GstPipeline("x264enc", "rtph264pay", 100), kVCMCodecH264},
  };
  // Each case builds its own receivers, so no stream state carries over. The front end is never
  // told the codec: 96 and 100 must both lead to H.264 and 123 to H.265.
  for (const Case& c : cases) {
    const std::vector<Bytes> packets = rtp_test::CaptureUdp(c.pipeline);
    // Ten frames are encoded, so more than ten packets means that at least one frame spans several
    // and has to be reassembled.
    ASSERT_GT(packets.size(), 10u) << c.name;
    test_support::FakeClock clock;
    RecordingImages images;
    VCMTiming timing(&clock);
    VideoReceiver video(&clock, nullptr, &images, &timing);
    video.SetNackMode(kNoNack, -1, -1);
    RecordingFeedback feedback;
    ViEReceiver vie(&video, &feedback, &clock);
    vie.StartReceive();
    for (const Bytes& p : packets) {
      EXPECT_EQ(vie.ReceivedRTPPacket(p.data(), p.size(), -1), 0) << c.name;
      video.Decode(0);
      clock.AdvanceMs(3);
    }
    video.StopProcess();
    // The payloader picks the SSRC at random, so it is read from the capture. Exactly one report
    // is expected for the whole stream.
    const uint32_t ssrc = Parse(packets[0]).ssrc;
    EXPECT_EQ(feedback.ssrcs, std::vector<uint32_t>{ssrc}) << c.name;
    // Ten frames are sent; up to two may fail to come out.
    ASSERT_GE(images.frames.size(), 8u) << c.name;
    EXPECT_EQ(images.frames[0].frame_type, 3) << c.name;
    for (const Frame& f : images.frames) EXPECT_EQ(f.codec, c.codec) << c.name;
    RtcpStatistics stats;
    ASSERT_TRUE(vie.GetReceiveStatistics()->GetStatistician(ssrc)->GetStatistics(&stats, true));
    // No gap in the sequence numbers, so the capture itself dropped nothing in the middle of the
    // stream.
    EXPECT_EQ(stats.cumulative_lost, 0u) << c.name;
  }
}

TEST(ViEReceiverRtcpTest, RtpbinSenderReportsReachTheRtcpReceiver) {
  // RTP and RTCP of one rtpbin session to one socket; RTCP is told apart as the session does.
  const std::string sender =
      "gst-launch-1.0 -q rtpbin name=rtpbin videotestsrc is-live=true num-buffers=40 ! "
      "video/x-raw,width=160,height=120,framerate=30/1 ! x264enc tune=zerolatency key-int-max=10 ! "
      "rtph264pay pt=96 ! rtpbin.send_rtp_sink_0 rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 port={PORT} "
      "sync=false async=false rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port={PORT} sync=false "
      "async=false";
  // The run takes under 2 s; about one in a hundred never reaches its end in rtpbin and is
  // stopped at the limit, then run once more.
  std::vector<Bytes> datagrams = rtp_test::CaptureUdp(sender, std::chrono::seconds(10));
  if (datagrams.empty()) datagrams = rtp_test::CaptureUdp(sender, std::chrono::seconds(10));
  std::vector<Bytes> rtp;
  std::vector<Bytes> rtcp;
  // Splits the datagrams by kind. The order within each kind is kept, but how the two were
  // interleaved is lost.
  for (const Bytes& d : datagrams) (RtpHdrParser::IsRtcp(d.data(), d.size()) ? rtcp : rtp).push_back(d);
  ASSERT_GT(rtp.size(), 10u);
  ASSERT_GE(rtcp.size(), 1u);

  test_support::FakeClock clock;
  RecordingImages images;
  VCMTiming timing(&clock);
  VideoReceiver video(&clock, nullptr, &images, &timing);
  RecordingFeedback feedback;
  ViEReceiver vie(&video, &feedback, &clock);
  test_support::RecordingTransport transport;
  rtcp::RtpRtcp module(&clock, nullptr, vie.GetReceiveStatistics(), &transport);
  feedback.module = &module;
  vie.SetRtpRtcpModule(&module);
  vie.StartReceive();
  // RTP goes first: its first packet makes the feedback object give the module the sender's SSRC,
  // which must be known before that sender's reports arrive.
  for (const Bytes& p : rtp) {
    ASSERT_EQ(vie.ReceivedRTPPacket(p.data(), p.size(), -1), 0);
    video.Decode(0);
  }
  // No report has been fed yet, so there is no remote time. This proves that the success below
  // comes from the sender reports. Null is accepted for outputs the caller does not want.
  EXPECT_EQ(module.RemoteNTP(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  for (const Bytes& p : rtcp) EXPECT_EQ(vie.ReceivedRTCPPacket(p.data(), p.size()), 0);
  uint32_t ntp_secs = 0;
  uint32_t rtp_timestamp = 0;
  ASSERT_EQ(module.RemoteNTP(&ntp_secs, nullptr, nullptr, nullptr, &rtp_timestamp), 0);
  EXPECT_GT(ntp_secs, 3900000000u);  // a wall-clock NTP time of this century
  const uint32_t first_rtp_ts = Parse(rtp.front()).timestamp;
  // The unsigned difference stays right across a timestamp wrap: from 0xFFFFFF00 to 0x00000100 is
  // 512. A report earlier than the first packet would give a huge value and fail. The limit is
  // 5,400,000 ticks, one minute at 90 kHz.
  EXPECT_LT(rtp_timestamp - first_rtp_ts, 90000u * 60);  // on the stream's own time line
  module.Stop();
  video.StopProcess();
}

}  // namespace
