// End to end with a real packetiser: GStreamer's x264enc + rtph264pay stream over loopback
// through a relay that drops chosen packets into the RTP front end and the video
// receiver. NACK and FIR go back over RTCP to the relay, which answers the NACKs; the
// frames handed on must equal the encoder's access units.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../rtp/media_tools.h"
#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/video_receiver.h"
#include "core/media/rtcp/rtcp_packet_type.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/h264_sps_vui_rewriter.h"
#include "core/media/rtp/rtp_feedback.h"
#include "core/media/rtp/send_rtcp.h"
#include "core/media/rtp/vie_receiver.h"
#include "recording_callbacks.h"
#include "rtp_relay.h"

using namespace jb_test;

namespace {

constexpr int kFrames = 90;
constexpr int kKeyFrameInterval = 30;

// aggregateMode: rtph264pay's; "zero-latency" sends a key frame's delimiter and parameter sets
// in one STAP-A.
std::string GstSender(const std::string& sourceFile, uint16_t port, const std::string& aggregateMode) {
  return "gst-launch-1.0 -q videotestsrc is-live=true num-buffers=" + std::to_string(kFrames) +
         " pattern=snow ! video/x-raw,width=160,height=120,framerate=60/1 ! x264enc key-int-max=" +
         std::to_string(kKeyFrameInterval) +
         " bframes=0 speed-preset=ultrafast tune=zerolatency threads=1 ! "
         "video/x-h264,stream-format=byte-stream,alignment=au,profile=baseline ! tee name=t "
         "t. ! queue ! filesink location=" +
         sourceFile +
         " t. ! queue ! rtph264pay pt=96 mtu=1000 seqnum-offset=65500 timestamp-offset=4294960000 "
         "aggregate-mode=" +
         aggregateMode +
         " ! "
         "udpsink host=127.0.0.1 port=" +
         std::to_string(port) + " sync=false";
}

uint8_t NalType(const Bytes& nalu) { return nalu.empty() ? 0 : nalu[0] & 0x1F; }

// What a frame must hold for one access unit: its NAL units, an SPS with the VUI the
// receive side rewrites, without delimiters (packetisers may drop them) or trailing zeros.
std::vector<Bytes> Comparable(const std::vector<Bytes>& nalus) {
  std::vector<Bytes> out;
  for (Bytes nalu : nalus) {
    while (!nalu.empty() && nalu.back() == 0) nalu.pop_back();
    if (nalu.empty() || NalType(nalu) == 9) continue;
    if (NalType(nalu) == 7) {
      BufferT<uint8_t> rewritten(0, 0);
      rewritten.AppendByte(nalu[0]);
      std::optional<H264SpsInfo> sps;
      if (H264SpsVuiRewriter::RewriteSps(nalu.data() + 1, nalu.size() - 1, &sps, &rewritten) ==
          kSpsRewriteRewritten) {
        nalu.assign(rewritten.data(), rewritten.data() + rewritten.size());
      }
    }
    out.push_back(nalu);
  }
  return out;
}

// The encoder's access units, split at its delimiters.
std::vector<std::vector<Bytes>> AccessUnits(const Bytes& stream) {
  std::vector<std::vector<Bytes>> units;
  for (const Bytes& nalu : rtp_test::SplitAnnexB(stream)) {
    if (NalType(nalu) == 9 || units.empty()) units.emplace_back();
    units.back().push_back(nalu);
  }
  for (auto& unit : units) unit = Comparable(unit);
  return units;
}

// The RTP session's side of the video receiver, as the media session wires it: NACK and
// key-frame requests go out as RTCP through the RTP/RTCP module.
class Session : public RecordingCallbacks, public RtpFeedback, public SendRtcp {
 public:
  Session(UdpSocket* socket, uint16_t feedbackPort) : socket_(socket), feedbackPort_(feedbackPort) {}
  void SetModule(rtcp::RtpRtcp* module) { module_ = module; }

  int32_t ResendPackets(const uint16_t* seqs, uint16_t length) override {
    RecordingCallbacks::ResendPackets(seqs, length);
    return module_->SendNACK(seqs, length);
  }
  int32_t RequestKeyFrame() override {
    RecordingCallbacks::RequestKeyFrame();
    return module_->RequestKeyFrame();
  }
  int SendRtcpPacket(const uint8_t* packet, uint32_t length) override {
    socket_->SendTo(Bytes(packet, packet + length), feedbackPort_);
    return static_cast<int>(length);
  }
  int32_t OnInitializeDecoder(uint8_t, const char[kRtpPayloadNameSize], int32_t, size_t, uint32_t) override {
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t ssrc) override { module_->SetRemoteSSRC(ssrc); }
  void OnIncomingCSRCChanged(uint32_t, bool) override {}

 private:
  UdpSocket* socket_;
  uint16_t feedbackPort_;
  rtcp::RtpRtcp* module_ = nullptr;
};

struct StreamResult {
  std::vector<std::vector<Bytes>> source;
  std::vector<HandedFrame> frames;
  int keyFrameRequests = 0;
  size_t nackMessages = 0;
  size_t firsOnTheWire = 0;
  size_t dropped = 0;
  size_t resent = 0;
};

StreamResult Stream(RtpRelay::DropRule drop, size_t expectedFrames,
                    const std::string& aggregateMode = "none") {
  StreamResult run;
  rtp_test::TempDir dir;
  UdpSocket socket;
  RtpRelay relay(socket.port(), std::move(drop));
  Session session(&socket, relay.feedbackPort());
  Clock* clock = Clock::GetRealTimeClock();
  VCMTiming timing(clock);
  VideoReceiver receiver(clock, nullptr, &session, &timing);
  ViEReceiver vie(&receiver, &session, clock);
  rtcp::RtpRtcp module(clock, nullptr, vie.GetReceiveStatistics(), &session);
  module.SetRTCPStatus(kRtcpCompound);
  module.SetKeyFrameRequestMethod(rtcp::RtpRtcp::kKeyFrameReqFirRtcp);
  session.SetModule(&module);
  vie.SetRtpRtcpModule(&module);
  vie.SetNackStatus(true, ViEReceiver::kNackReorderingThreshold);
  receiver.SetNackMode(kNack, -1, -1);
  receiver.SetNackSettings(500, 900, 2000);
  receiver.RegisterPacketRequestCallback(&session);
  receiver.RegisterFrameTypeCallback(&session);
  vie.StartReceive();

  std::atomic<bool> stop{false};
  // Stands in for the reactor thread: each datagram into the front end, then one hand-off.
  std::thread reactor([&] {
    Bytes packet;
    while (!stop) {
      if (!socket.Receive(&packet, 10)) continue;
      vie.ReceivedRTPPacket(packet.data(), packet.size(), -1);
      receiver.Decode(0);
    }
  });
  const std::string source = dir.File("source.h264");
  EXPECT_TRUE(rtp_test::RunTool(GstSender(source, relay.inputPort(), aggregateMode), dir.File("gst.log")));
  RecordingCallbacks::WaitFor([&] { return session.frames().size() >= expectedFrames; }, 3000);
  stop = true;
  reactor.join();
  receiver.StopProcess();
  module.Stop();
  vie.StopReceive();

  run.source = AccessUnits(rtp_test::ReadFile(source));
  run.frames = session.frames();
  run.keyFrameRequests = session.keyFrameRequests();
  run.nackMessages = relay.nacksReceived();
  run.firsOnTheWire = relay.firsReceived();
  run.dropped = relay.dropped();
  run.resent = relay.resent();
  return run;
}

void ExpectFramesEqualUnits(const StreamResult& run, size_t firstUnit) {
  ASSERT_EQ(run.source.size() - firstUnit, run.frames.size());
  for (size_t i = 0; i < run.frames.size(); ++i) {
    EXPECT_EQ(run.source[firstUnit + i], Comparable(rtp_test::SplitAnnexB(run.frames[i].bytes)))
        << "frame " << i;
    EXPECT_EQ((firstUnit + i) % kKeyFrameInterval == 0 ? kVideoFrameKey : kVideoFrameDelta,
              run.frames[i].frameType)
        << "frame " << i;
  }
}

}  // namespace

TEST(VideoReceiverRealPeers, LostPacketsAreNackedResentAndFramesComplete) {
  const std::set<size_t> drops = {3, 4, 5, 40, 41, 120, 121, 122, 123, 300};
  const StreamResult run =
      Stream([&](size_t index, uint16_t, const Bytes&) { return drops.count(index) != 0; }, kFrames);
  ASSERT_EQ(static_cast<size_t>(kFrames), run.source.size());
  EXPECT_EQ(drops.size(), run.dropped);
  EXPECT_GE(run.resent, drops.size());
  EXPECT_GE(run.nackMessages, 1u);
  ExpectFramesEqualUnits(run, 0);
}

TEST(VideoReceiverRealPeers, LostKeyFrameBringsAKeyFrameRequest) {
  std::atomic<bool> firstUnitOver{false};
  std::set<uint16_t> lost;
  const StreamResult run = Stream(
      [&](size_t, uint16_t seq, const Bytes& packet) {
        if (firstUnitOver) return false;
        // Everything of the first access unit (parameter sets, SEI, the key frame) is lost
        // for good; its first delta slice ends the loss.
        const uint8_t type = packet[12] & 0x1F;
        const uint8_t inner = type == 28 ? (packet[13] & 0x1F) : type;
        if (inner == 1) {
          firstUnitOver = true;
          return false;
        }
        lost.insert(seq);
        return true;
      },
      kFrames - kKeyFrameInterval);
  ASSERT_EQ(static_cast<size_t>(kFrames), run.source.size());
  EXPECT_GE(run.keyFrameRequests, 1);
  EXPECT_GE(run.firsOnTheWire, 1u);
  EXPECT_EQ(lost.size(), run.dropped);
  ExpectFramesEqualUnits(run, kKeyFrameInterval);
}

// Whether an RTP packet (no CSRC, no extension) is a STAP-A holding an SPS.
bool IsStapAWithSps(const Bytes& packet) {
  if (packet.size() <= 12 || (packet[12] & 0x1F) != 24) return false;
  for (size_t unit = 13; unit + 2 < packet.size(); unit += 2 + ((packet[unit] << 8) | packet[unit + 1])) {
    if ((packet[unit + 2] & 0x1F) == 7) return true;
  }
  return false;
}

// A sender that rebuilds its packetiser at each later key frame (on a rotation or a resolution
// change) and keeps its capture clock: its numbers jump by 20,000 at the key frame's first
// packet, the STAP-A of its delimiter and parameter sets. Every access unit is handed on whole,
// parameter sets first, with no key-frame request.
TEST(VideoReceiverRealPeers, NumbersRenumberedAtKeyFramesLoseNothing) {
  int keyFramesSeen = 0;
  const StreamResult run = Stream(
      [&](size_t, uint16_t seq, Bytes& packet) {
        if (IsStapAWithSps(packet)) ++keyFramesSeen;
        const uint16_t renumbered = static_cast<uint16_t>(seq + 20000 * std::max(0, keyFramesSeen - 1));
        packet[2] = static_cast<uint8_t>(renumbered >> 8);
        packet[3] = static_cast<uint8_t>(renumbered);
        return false;
      },
      kFrames, "zero-latency");
  ASSERT_EQ(static_cast<size_t>(kFrames), run.source.size());
  EXPECT_EQ(kFrames / kKeyFrameInterval, keyFramesSeen);
  ExpectFramesEqualUnits(run, 0);
  EXPECT_EQ(0, run.keyFrameRequests);
}
