// A sender casts real media through the real engine: FFmpeg's RTP packets reach the media
// ports from "setup_rsp", and the application's callback table receives the frames.
#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>

#include "core/media/common/ovix_cast_port_manager.h"
#include "media_engine_fixture.h"

namespace {

using namespace media_test;

TEST_F(MediaSessionEngineTest, TcpVideoAndUdpAudioReachTheApplication) {
  const std::string source = sender_client::encodeToFile(std::string(kH264Source) + " -f h264", ".h264");
  const std::vector<std::string> rtpVideo = sender_client::captureRtp(std::string(kH264Source) + " -f rtp");
  const std::vector<std::string> rtpAudio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=1 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  ASSERT_FALSE(source.empty());
  ASSERT_GT(rtpVideo.size(), 45u);
  ASSERT_GT(rtpAudio.size(), 10u);

  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  SetupParams params;
  params.vtranType = 1;  // TCP video
  params.atranType = 0;
  params.mport = 40004;
  params.playerMode = 0;
  auto answer = sender->setup(params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  const uint16_t vport = static_cast<uint16_t>(answer->intValue("vport"));
  const uint16_t aport = static_cast<uint16_t>(answer->intValue("aport"));

  PeerSocket tcp(SOCK_STREAM);
  ASSERT_TRUE(tcp.connectTo(vport));
  std::string records;
  for (const std::string& p : rtpVideo) records += be32(0) + be32(static_cast<uint32_t>(p.size())) + p;
  tcp.sendAll(records);
  PeerSocket udp(SOCK_DGRAM);
  for (const std::string& p : rtpAudio) udp.sendTo(aport, p);

  ASSERT_TRUE(waitUntil([] { return g_seen.video.size() >= 44 && g_seen.audio.size() >= 10; }))
      << "video " << g_seen.video.size() << " audio " << g_seen.audio.size();
  std::vector<uint64_t> times;
  const std::string delivered = deliveredVideo(&times);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]) << i;
  EXPECT_EQ(sender_client::nalUnits(delivered), sender_client::nalUnits(source));

  EXPECT_TRUE(hangUpAndWaitClosed(*sender));
}

// Audio over a TCP media session is counted like audio over UDP: its record of a statistics
// tick carries bit rates, zero loss and absent 0.
TEST_F(MediaSessionEngineTest, TcpAudioStatisticsCarryBitRates) {
  const std::vector<std::string> rtpAudio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=1 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  ASSERT_GT(rtpAudio.size(), 10u);
  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  SetupParams params;
  params.atranType = 1;  // TCP audio
  params.playerMode = 0;
  auto answer = setUp(*sender, params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  PeerSocket tcp(SOCK_STREAM);
  ASSERT_TRUE(tcp.connectTo(aport_));
  std::string records;
  for (const std::string& p : rtpAudio) records += be32(1) + be32(static_cast<uint32_t>(p.size())) + p;
  tcp.sendAll(records);
  ASSERT_TRUE(waitUntil(
      [] {
        for (const auto& tick : g_seen.statistics)
          if (tick.second.kbpsRound > 0) return true;
        return false;
      },
      3000ms))
      << "ticks " << g_seen.statistics.size();
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    for (const auto& tick : g_seen.statistics) {
      EXPECT_EQ(tick.second.absent, 0);
      EXPECT_FLOAT_EQ(tick.second.lostRateRound, 0.0f);
      EXPECT_FLOAT_EQ(tick.second.lostRate, 0.0f);
    }
  }
  sender->hangup(100ms);
  EXPECT_TRUE(waitUntil([] { return g_seen.closed.size() == 1; }));
}

TEST_F(MediaSessionEngineTest, RefusedCastBindsNoSocketAndLaterFailureClosesOnce) {
  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.acceptOpen = false;
  }
  SetupParams params;
  params.mport = 40004;
  auto refused = sender->setup(params);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -14);
  for (uint16_t port = 20000; port < 20010; ++port) EXPECT_TRUE(udpPortFree(port)) << port;

  // DTLS video while no DTLS library is loaded fails after the player was opened.
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.acceptOpen = true;
    g_seen.opened.clear();
    g_seen.closed.clear();
  }
  params.vtranType = 2;
  auto failed = sender->setup(params);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->intValue("error"), -14);
  std::lock_guard<std::mutex> g(g_seen.lock);
  EXPECT_EQ(g_seen.opened.size(), 1u);
  EXPECT_EQ(g_seen.closed, g_seen.opened);
  for (uint16_t port = 20000; port < 20010; ++port) EXPECT_TRUE(udpPortFree(port)) << port;
}

TEST_F(MediaSessionEngineTest, HangupClosesOnceAndGivesEveryPortBack) {
  SetupParams params;
  params.mport = 40004;
  params.vTranFt = 1;
  std::unique_ptr<SenderClient> sender;
  ASSERT_NO_FATAL_FAILURE(startCall(params, &sender));
  ASSERT_NE(mport_, 0);
  for (uint16_t port : {vport_, static_cast<uint16_t>(vport_ + 1), aport_, mport_})
    EXPECT_FALSE(udpPortFree(port));
  ASSERT_TRUE(hangUpAndWaitClosed(*sender));
  for (uint16_t port : {vport_, static_cast<uint16_t>(vport_ + 1), aport_, mport_})
    EXPECT_TRUE(udpPortFree(port));
  // The ports go back to the range: with the allocation cursor moved back to the first
  // of them, a new call gets the same ones again.
  const uint16_t firstAudio = aport_, firstVideo = vport_, firstCursor = mport_;
  auto& ports = OvixCastPortManager::instance();
  // The range belongs to the process, not to this test: it is put back however the test ends.
  uint16_t minimum = 0, maximum = 0;
  ASSERT_NO_FATAL_FAILURE(onEngineThread([&] {
    minimum = ports.minimum();
    maximum = ports.maximum();
  }));
  struct RangeRestorer {
    std::function<void()> restore;
    ~RangeRestorer() { restore(); }
  } restorer{[&] { onEngineThread([&] { ports.setPortRange(minimum, maximum); }); }};
  ASSERT_NO_FATAL_FAILURE(onEngineThread([&] { ports.setPortRange(firstAudio, maximum); }));
  auto again = setUp(*sender, params);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->intValue("error"), 0);
  EXPECT_EQ(aport_, firstAudio);
  EXPECT_EQ(vport_, firstVideo);
  EXPECT_EQ(mport_, firstCursor);
}

TEST_F(MediaSessionEngineTest, SameSenderKeepsItsPlayerAcrossANewCall) {
  // The signalling port is fixed, so a sender of another test run on this machine may reach
  // this engine too: only the players of this run's sender count.
  SetupParams params;
  params.name = "Returning Sender " + std::to_string(::getpid());
  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  auto first = setUp(*sender, params);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->intValue("error"), 0);
  auto second = setUp(*sender, params);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->intValue("error"), 0);
  // The replaced call ends after the answer went out, in the same turn of the engine's
  // thread; a turn queued behind it sees it done.
  ASSERT_NO_FATAL_FAILURE(onEngineThread([] {}));
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    std::vector<int32_t> players;
    for (const auto& [id, name] : g_seen.senderOf)
      if (name == params.name) players.push_back(id);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(std::count(g_seen.closed.begin(), g_seen.closed.end(), players.front()), 0);
  }
  // The player takes the new call's media.
  const std::vector<std::string> audio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=0.3 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  PeerSocket udp(SOCK_DGRAM);
  for (const std::string& p : audio) udp.sendTo(aport_, p);
  EXPECT_TRUE(waitUntil([] { return !g_seen.audio.empty(); }));
}

TEST_F(MediaSessionEngineTest, RtpFromAnotherHostIsDropped) {
  const std::vector<std::string> audio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=0.3 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  std::unique_ptr<SenderClient> sender;
  ASSERT_NO_FATAL_FAILURE(startCall(SetupParams{}, &sender));
  PeerSocket stranger(SOCK_DGRAM);
  sockaddr_in from = transport_test::loopbackAddress(0);
  from.sin_addr.s_addr = htonl(0x7f000002);
  ASSERT_EQ(::bind(stranger.fd(), reinterpret_cast<sockaddr*>(&from), sizeof(from)), 0);
  for (const std::string& p : audio) stranger.sendTo(aport_, p);
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    EXPECT_TRUE(g_seen.audio.empty());
  }
  PeerSocket sender2(SOCK_DGRAM);
  for (const std::string& p : audio) sender2.sendTo(aport_, p);
  EXPECT_TRUE(waitUntil([] { return !g_seen.audio.empty(); }));
}

// Device types 5 and 6 end when every medium is silent; others are never ended by the sweep.
TEST_F(MediaSessionEngineTest, SweepEndsOnlySilentSessionsOfDeviceTypesFiveAndSix) {
  struct Case {
    int deviceType;
    int sweepsUntilEnd;  // 0: never
  };
  // Type 5 has a cursor socket, silent only after 12 ticks; type 6 has none.
  for (const Case& c : {Case{6, 3}, Case{5, 12}, Case{1, 0}}) {
    SCOPED_TRACE(c.deviceType);
    SetupParams params;
    params.deviceType = c.deviceType;
    params.mport = 40004;
    std::unique_ptr<SenderClient> sender;
    ASSERT_NO_FATAL_FAILURE(startCall(params, &sender));
    const size_t closedBefore = g_seen.closed.size();
    for (int tick = 1; tick <= 14; ++tick) {
      sweep();
      std::this_thread::sleep_for(2ms);
      std::lock_guard<std::mutex> g(g_seen.lock);
      const bool ended = g_seen.closed.size() > closedBefore;
      if (c.sweepsUntilEnd == 0 || tick < c.sweepsUntilEnd) {
        ASSERT_FALSE(ended) << "tick " << tick;
      } else if (tick == c.sweepsUntilEnd + 1) {
        EXPECT_TRUE(ended) << "tick " << tick;
        break;
      }
    }
    sender->hangup(100ms);
    waitUntil([&] { return g_seen.closed.size() > closedBefore; });
  }
}

TEST_F(MediaSessionEngineTest, AnsweredNacksRepairLossAndALostKeyFrameBringsAFir) {
  const std::string source = sender_client::encodeToFile(std::string(kH264Source) + " -f h264", ".h264");
  const std::vector<std::string> rtp = sender_client::captureRtp(std::string(kH264Source) + " -f rtp");
  const std::vector<std::string> sourceUnits = sender_client::nalUnits(source);
  SetupParams params;
  params.vTranFt = 1;
  std::unique_ptr<SenderClient> sender;
  ASSERT_NO_FATAL_FAILURE(startCall(params, &sender));

  sender_client::MediaRelay relay;
  ASSERT_TRUE(relay.start(vport_));
  relay.sendRtcpHello();
  std::mt19937 random(7);
  relay.setLoss([&](size_t, const std::string&) { return random() % 100 < 5; });
  relay.send(rtp, 500us);
  const size_t frames = 45;
  EXPECT_TRUE(waitUntil([&] { return g_seen.video.size() >= frames * 99 / 100; }, 8000ms))
      << "video " << g_seen.video.size();
  EXPECT_GT(relay.nacks(), 0);
  EXPECT_GT(relay.resent(), 0);
  // Every delivered frame is an intact run of the source's units, in source order.
  {
    std::lock_guard<std::mutex> g(g_seen.lock);
    size_t at = 0;
    for (const auto& frame : g_seen.video) {
      const std::vector<std::string> units = sender_client::nalUnits(frame.first);
      ASSERT_FALSE(units.empty());
      while (at < sourceUnits.size() && sourceUnits[at] != units.front()) ++at;
      ASSERT_LE(at + units.size(), sourceUnits.size());
      for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], sourceUnits[at + i]);
      at += units.size();
    }
  }
  relay.stop();
  ASSERT_TRUE(hangUpAndWaitClosed(*sender));

  // A new call whose first key frame never arrives, and the next one is not sent: the
  // receiver holds only frames it cannot decode and asks for a key frame.
  // Frames of several packets each, as a real screen gives: a lone small packet is no evidence
  // of a frame for the receiver's key-frame rule.
  const std::vector<std::string> big = sender_client::captureRtp(
      "-f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 20 -pix_fmt yuv420p -c:v libx264 -threads 1 "
      "-preset ultrafast -tune zerolatency -g 15 -b:v 8M -x264-params repeat-headers=1 -f rtp");
  auto again = setUp(*sender, params);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->intValue("error"), 0);
  sender_client::MediaRelay lossy;
  ASSERT_TRUE(lossy.start(vport_));
  lossy.sendRtcpHello();
  const auto tsOf = [](const std::string& p) { return p.substr(4, 4); };
  const std::string keyFrame = tsOf(big.front());
  std::mutex lostLock;  // the relay's RTCP thread asks while packets are still sent
  std::set<uint16_t> lost;
  lossy.setLoss([&](size_t, const std::string& p) {
    if (tsOf(p) != keyFrame) return false;
    std::lock_guard<std::mutex> guard(lostLock);
    lost.insert(static_cast<uint16_t>(static_cast<uint8_t>(p[2]) << 8 | static_cast<uint8_t>(p[3])));
    return true;
  });
  lossy.setResend([&](uint16_t seq) {
    std::lock_guard<std::mutex> guard(lostLock);
    return lost.count(seq) == 0;
  });
  const auto ts32 = [](const std::string& p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[4])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[5])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[6])) << 8 | static_cast<uint8_t>(p[7]);
  };
  std::vector<std::string> firstGop;
  for (const std::string& p : big)
    if (ts32(p) - ts32(big.front()) < 15 * 3000) firstGop.push_back(p);
  lossy.send(firstGop, 500us);
  EXPECT_TRUE(waitUntil([&] { return lossy.firs() > 0; }, 5000ms));
}

// One packet per frame, as a mostly still screen gives: a gap is NACKed as soon as the packet
// behind it arrives, and the one resent packet releases every frame queued behind the gap,
// with no packet after it.
TEST_F(MediaSessionEngineTest, GapIsNackedAtOnceAndOneResendReleasesEveryFrameBehindIt) {
  const std::vector<std::string> rtp = sender_client::captureRtp(
      "-f lavfi -i testsrc=size=160x120:rate=30 -frames:v 20 -pix_fmt yuv420p -c:v libx264 -threads 1 "
      "-preset ultrafast -tune zerolatency -g 30 -x264-params repeat-headers=1 -f rtp");
  const auto marker = [](const std::string& p) { return (static_cast<uint8_t>(p[1]) & 0x80) != 0; };
  const auto seqOf = [](const std::string& p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[2]) << 8 | static_cast<uint8_t>(p[3]));
  };
  size_t frames = 0;
  for (const std::string& p : rtp) frames += marker(p);
  ASSERT_EQ(frames, 20u);
  // A delta frame of one packet, with a whole frame before and after it and frames behind.
  size_t lost = 0;
  for (size_t i = 8; i + 8 < rtp.size() && lost == 0; ++i)
    if (marker(rtp[i - 1]) && marker(rtp[i]) && marker(rtp[i + 1])) lost = i;
  ASSERT_NE(lost, 0u);
  const uint16_t lostSeq = seqOf(rtp[lost]);

  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  SetupParams params;
  params.vTranFt = 1;
  params.playerMode = 0;
  auto answer = setUp(*sender, params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  sender_client::MediaRelay relay;
  ASSERT_TRUE(relay.start(vport_));
  relay.sendRtcpHello();
  std::atomic<bool> resend{false};
  relay.setLoss([&](size_t index, const std::string&) { return index == lost; });
  relay.setResend([&](uint16_t) { return resend.load(); });
  const auto nacked = [&] {
    for (const auto& f : relay.feedback())
      if (std::find(f.nacked.begin(), f.nacked.end(), lostSeq) != f.nacked.end()) return true;
    return false;
  };

  relay.send(std::vector<std::string>(rtp.begin(), rtp.begin() + static_cast<long>(lost) + 2), 1ms);
  EXPECT_TRUE(waitUntil([&] { return nacked(); }, 300ms)) << "no NACK for " << lostSeq;
  relay.send(std::vector<std::string>(rtp.begin() + static_cast<long>(lost) + 2, rtp.end()), 1ms);
  const size_t before = [&] {
    std::lock_guard<std::mutex> g(g_seen.lock);
    return g_seen.video.size();
  }();
  EXPECT_LT(before, frames);
  resend = true;
  EXPECT_TRUE(waitUntil([&] { return g_seen.video.size() == frames; }, 2000ms))
      << "video " << g_seen.video.size();
  relay.stop();
  sender->hangup(100ms);
  EXPECT_TRUE(waitUntil([] { return g_seen.closed.size() == 1; }));
}

struct UdpVideoCase {
  const char* name;
  bool hevc;
  int rtcp;
};

class MediaSessionUdpVideoTest : public MediaSessionEngineTest,
                                 public ::testing::WithParamInterface<UdpVideoCase> {};

// Every access unit of the source arrives in order, with microsecond timestamps that follow
// the RTP clock across its wrap (the stream starts five frames before 0xFFFFFFFF).
TEST_P(MediaSessionUdpVideoTest, EveryAccessUnitArrivesInOrderAcrossTheTimestampWrap) {
  const UdpVideoCase& c = GetParam();
  const std::string encoder =
      c.hevc ? "-f lavfi -i testsrc=size=640x360:rate=30 -frames:v 45 -pix_fmt yuv420p -c:v libx265 -preset "
               "ultrafast "
               "-x265-params "
               "open-gop=0:keyint=15:bframes=0:repeat-headers=1:log-level=error:pools=1:frame-threads=1"
             : kH264Source;
  const std::string source =
      sender_client::encodeToFile(encoder + (c.hevc ? " -f hevc" : " -f h264"), ".bin");
  std::vector<std::string> rtp =
      sender_client::captureRtp(encoder + " -payload_type " + (c.hevc ? "123" : "96") + " -f rtp");
  ASSERT_GT(rtp.size(), 45u);
  auto tsOf = [](const std::string& p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[4])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[5])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[6])) << 8 | static_cast<uint8_t>(p[7]);
  };
  const uint32_t shift = 0xFFFFFFFFu - 5 * 3000 - tsOf(rtp.front());
  for (std::string& p : rtp) {
    const uint32_t ts = tsOf(p) + shift;
    p[4] = static_cast<char>(ts >> 24);
    p[5] = static_cast<char>(ts >> 16);
    p[6] = static_cast<char>(ts >> 8);
    p[7] = static_cast<char>(ts);
  }

  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  SetupParams params;
  params.vTranFt = c.rtcp;
  params.playerMode = 0;
  sender_client::VideoFormat format;
  format.codec = c.hevc ? 2 : 1;
  params.vMedia = format;
  auto answer = sender->setup(params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  const uint16_t vport = static_cast<uint16_t>(answer->intValue("vport"));
  PeerSocket udp(SOCK_DGRAM);
  for (const std::string& p : rtp) udp.sendTo(vport, p);

  const size_t frames = 45;
  ASSERT_TRUE(waitUntil([&] { return g_seen.video.size() >= frames; })) << "video " << g_seen.video.size();
  std::vector<uint64_t> times;
  const std::string delivered = deliveredVideo(&times);
  EXPECT_EQ(times.size(), frames);
  EXPECT_EQ(sender_client::nalUnits(delivered, c.hevc), sender_client::nalUnits(source, c.hevc));
  // 3000 ticks of 90 kHz a frame; whole microseconds, so a step is 33333 or 33334.
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 33333.5, 0.6) << i;
  EXPECT_GT(times.back(), 0xFFFFFFFFull * 100 / 9);

  EXPECT_TRUE(hangUpAndWaitClosed(*sender));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaSessionUdpVideoTest,
                         ::testing::Values(UdpVideoCase{"H264", false, 0}, UdpVideoCase{"H264Rtcp", false, 1},
                                           UdpVideoCase{"H265", true, 0}),
                         [](const ::testing::TestParamInfo<UdpVideoCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
