// Lines a peer can trigger once per packet or record: a flood of such packets writes the line
// once, not once per packet, and keeps its text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../rtcp/fake_clock.h"
#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/microsoft_cursor_stream.h"
#include "core/media/common/tcp_media_record_parser.h"
#include "core/media/remote_bitrate_estimator/remote_estimator_proxy.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtp/rtp_header_info.h"

namespace {

using test_support::LogCapture;

constexpr int kFlood = 2000;

struct Case {
  const char* name;
  uint32_t level;
  const char* text;
  // Sends the flood; the objects it uses live as long as the flood.
  std::function<void()> flood;
};

void remoteEstimatorFlood() {
  test_support::FakeClock clock;
  RemoteEstimatorProxy proxy(&clock);
  RtpHeaderInfo header;  // FFmpeg's and GStreamer's RTP carry no transport sequence number
  for (int i = 0; i < kFlood; ++i) proxy.IncomingPacket(1000 + i, 1000, &header);
  proxy.Stop();
}

void tcpShortRecordFlood() {
  TcpMediaRecordParser parser;
  parser.setCallback([](int, unsigned char*, unsigned) {});
  const std::string empty(8, '\0');  // kind 0, length 0
  for (int i = 0; i < kFlood; ++i) parser.feed(empty.data(), static_cast<unsigned>(empty.size()));
}

void unknownXrBlockFlood() {
  // XR from SSRC 1 with one block of type 6 and no content.
  const std::vector<uint8_t> xr = {0x80, 207, 0, 2, 0, 0, 0, 1, 6, 0, 0, 0};
  for (int i = 0; i < kFlood; ++i) {
    rtcp::CommonHeader header;
    ASSERT_TRUE(header.Parse(xr.data(), xr.size()));
    rtcp::ExtendedReports parsed;
    parsed.Parse(header);
  }
}

void cursorContinuationFlood() {
  MicrosoftCursorStream cursor(nullptr, nullptr);
  // RTP header, then type 3, size 13, total 100, image 7, offset 0: nothing is being assembled.
  std::vector<uint8_t> packet(12, 0);
  packet[0] = 0x80;
  const uint8_t msg[] = {3, 0, 13, 0, 0, 0, 100, 0, 7, 0, 0, 0, 0};
  packet.insert(packet.end(), msg, msg + sizeof(msg));
  for (int i = 0; i < kFlood; ++i)
    cursor.handleRtpPacket(packet.data(), static_cast<uint32_t>(packet.size()));
}

TEST(PerPacketLog, AFloodWritesItsLineOnce) {
  const Case cases[] = {
      {"RTP without the transport-wide extension", LOG_WARN,
       "RemoteEstimatorProxy: Incoming packet is missing the transport sequence number extension!",
       remoteEstimatorFlood},
      {"zero-length TCP media records", LOG_WARN,
       "tcp media record of 0 bytes is shorter than an RTP header, dropped", tcpShortRecordFlood},
      {"unknown XR blocks", LOG_WARN, "Unknown extended report block type: 6", unknownXrBlockFlood},
      {"cursor continuation packets", LOG_INFO, "shape continuation", cursorContinuationFlood},
  };
  LogCapture& log = LogCapture::instance();
  for (const Case& c : cases) {
    log.clear();
    c.flood();
    const std::vector<std::string> lines = log.find(c.level, c.text);
    EXPECT_EQ(lines.size(), 1u) << c.name;
  }
}

}  // namespace
