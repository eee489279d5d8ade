// The video hand-off of a UDP media session, fed real FFmpeg RTP datagram by datagram as its
// socket reads them: which frames reach the player after each datagram, and what it logs.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../media_output/captured_rtp_test.h"
#include "../media_output/media_output_fakes.h"
#include "../support/log_capture.h"
#include "core/media/common/rtp_session.h"
#include "core/media/common/udp_session.h"
#include "core/media/prenda/mp_pcclient_media_session.h"

namespace {

using media_output_test::CapturedRtpTest;
using media_output_test::RecordingChannel;
using media_output_test::RtpCapture;
using test_support::LogCapture;

constexpr int kFrames = 40;
constexpr int kGop = 20;

uint32_t timestampOf(const std::vector<uint8_t>& p) {
  return static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
         static_cast<uint32_t>(p[6]) << 8 | p[7];
}

int noRtpPacket(void*, const uint8_t*, uint32_t) { return 0; }

class UdpVideoHandOffTest : public CapturedRtpTest<UdpVideoHandOffTest> {
 public:
  static bool Capture(RtpCapture& capture, std::string& error) {
    return media_output_test::captureH264Rtp(160, 96, kFrames, kGop, capture, error);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(ok_);
    LogCapture::instance().clear();
    // The capture's packets, picture by picture.
    std::map<uint32_t, size_t> index;
    for (const std::vector<uint8_t>& p : capture_->packets) {
      auto [it, fresh] =
          index.emplace(timestampOf(p) - timestampOf(capture_->packets.front()), frames_.size());
      if (fresh) frames_.emplace_back();
      frames_[it->second].push_back(p);
    }
    ASSERT_EQ(frames_.size(), static_cast<size_t>(kFrames));
  }
  void TearDown() override { Close(); }

  void Close() {
    if (udp_ != nullptr) destroySession(nullptr, udp_);
    udp_ = nullptr;
    if (media_) media_->detachPlayerChannel();
    media_.reset();
    channel_.units.clear();
  }

  // A video session as the media session builds it, on a free port pair.
  void Open(int rtcp) {
    media_ = std::make_unique<MPPCClientMediaSession>(1, nullptr, &channel_);
    for (uint16_t port = 47000; port < 60000 && udp_ == nullptr; port = static_cast<uint16_t>(port + 2)) {
      udp_ = createUdpSession(nullptr, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)), false,
                              true, false, rtcp);
      if (udp_ != nullptr && rtcp != 0 && !udp_->hasRtcp()) {
        destroySession(nullptr, udp_);
        udp_ = nullptr;
      }
    }
    ASSERT_NE(udp_, nullptr);
    udp_->setOwner(media_.get());
    registerRayloadType(udp_, 96, nullptr, &noRtpPacket, 1, 0);
    udp_->setMainPayloadType(96);
  }
  // Every datagram of picture i, in order.
  void Feed(int i) {
    for (std::vector<uint8_t> datagram : frames_[static_cast<size_t>(i)])
      udp_->inputDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()));
  }
  size_t delivered() const { return channel_.units.size(); }

  std::vector<std::vector<std::vector<uint8_t>>> frames_;
  RecordingChannel channel_;
  std::unique_ptr<MPPCClientMediaSession> media_;
  UdpSession* udp_ = nullptr;
};

// A sender without RTCP whose picture 1 comes late. The pictures held back behind it, up to
// picture 36, span more than a second, so the receiver drops delta pictures until a key frame.
// Picture 1 then releases itself and the 18 pictures after it, all dropped at once; the key
// frame after them, of fewer datagrams than that, is handed on as soon as its last datagram
// is in, with nothing sent after it.
TEST_F(UdpVideoHandOffTest, KeyFrameBehindDroppedPicturesIsHandedOnByItsOwnLastDatagram) {
  ASSERT_LT(frames_[kGop].size(), static_cast<size_t>(kGop - 2));
  Open(0);
  Feed(0);
  ASSERT_EQ(delivered(), 1u);
  for (int i = 2; i < kGop; ++i) Feed(i);
  Feed(36);
  Feed(1);
  EXPECT_EQ(delivered(), 1u);
  EXPECT_EQ(LogCapture::instance().find(4, "VCM_FRAME_NOT_READY").size(), static_cast<size_t>(kGop - 1));
  Feed(kGop);
  ASSERT_EQ(delivered(), 2u);
  // The session hands microseconds of the 90 kHz clock.
  EXPECT_EQ(channel_.units.back().timestamp, uint64_t{timestampOf(frames_[kGop].front())} * 100 / 9);
}

// Each picture of a cast leaves with its last datagram; the hand-off that then finds no
// picture ready is its normal end and writes nothing.
TEST_F(UdpVideoHandOffTest, StreamOfPicturesWritesNoLinePerPicture) {
  for (int rtcp : {0, 1}) {
    SCOPED_TRACE(rtcp);
    Close();
    LogCapture::instance().clear();
    Open(rtcp);
    for (int i = 0; i < kFrames; ++i) Feed(i);
    EXPECT_EQ(delivered(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(LogCapture::instance().find(4, "NextMaybeIncompleteTimestamp").empty());
  }
}

}  // namespace
