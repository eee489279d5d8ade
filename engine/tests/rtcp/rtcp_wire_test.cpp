// Built RTCP sent over loopback, captured with dumpcap and dissected by tshark: the
// dissector must read every field we meant and flag nothing as malformed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/compound_packet.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/transport_feedback.h"
#include "packet_sink.h"
#include "tool_runner/tool_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::Bytes;
using tool_runner::ToolOptions;
using tool_runner::ToolProcess;

// tshark reads a capture of a few packets in about a second; dumpcap runs while a test sends.
constexpr std::chrono::seconds kTsharkLimit{30};
// Has to cover the whole life of the capture: the two waiting loops of 10 s each, the tshark runs
// inside them and the sends in between.
constexpr std::chrono::seconds kDumpcapLimit{120};

// Gives an empty string when the file cannot be opened. StartCapture() relies on this while the
// log may not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What tshark prints for the capture with a display filter and more arguments; its errors go
// nowhere, a tshark that does not finish in time gives its one line.
std::string Tshark(const std::string& capture, const std::string& filter,
                   std::vector<std::string> more = {}) {
  std::vector<std::string> argv = {"tshark", "-r", capture, "-Y", filter};
  argv.insert(argv.end(), more.begin(), more.end());
  ToolOptions options = ToolOptions::captured();
  options.err = tool_runner::ToolOutput::kDiscard;
  const tool_runner::ToolResult r = ToolProcess::run(argv, kTsharkLimit, options);
  // A nonzero exit alone is not treated as a failure. What was printed so far is returned, which
  // lets CountPackets() poll a capture that is still being written.
  return r.timedOut || !r.started ? r.failure : r.output;
}

// Each test gets its own directory and three loopback UDP sockets. Nothing reads from receiver_ or
// probe_; they are bound to reserve two ports. sender_ sends to both, and dumpcap records the
// traffic from the lo interface.
class RtcpWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp() replaces the X characters in place.
    char dir_template[] = "/tmp/rtcp_wire_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the kernel picks a free one and getsockname() reads it back. Tests
    // running at the same time then do not compete for a fixed port.
    ASSERT_EQ(bind(receiver_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(getsockname(receiver_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    destination_ = addr;
    sender_ = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender_, 0);
    // The probe has its own port, so probe packets never count among the datagrams that Dissect()
    // waits for.
    probe_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe_, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
    len = sizeof(any);
    ASSERT_EQ(getsockname(probe_, reinterpret_cast<sockaddr*>(&any), &len), 0);
    probe_port_ = ntohs(any.sin_port);
  }
  // Also runs when SetUp() stopped at a failed assertion, so sockets that were never opened still
  // hold -1 and are skipped. dumpcap_ goes first because it writes into the directory removed at
  // the end.
  void TearDown() override {
    dumpcap_.reset();
    if (receiver_ >= 0) close(receiver_);
    if (sender_ >= 0) close(sender_);
    if (probe_ >= 0) close(probe_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Starts dumpcap on lo for our port and a probe port, and waits until a probe is in the
  // file: "Capturing on" comes before the capture really runs.
  bool StartCapture() {
    const std::string log = dir_ + "/dumpcap.log";
    const std::string filter =
        "udp port " + std::to_string(port_) + " or udp port " + std::to_string(probe_port_);
    ToolOptions options = ToolOptions::toFile(log);
    // Standard output stays off the log. The loop below searches it for a line that dumpcap prints
    // on standard error.
    options.out = tool_runner::ToolOutput::kInherit;
    options.grace = 10s;  // it writes out what it holds on SIGTERM
    dumpcap_ = std::make_unique<ToolProcess>(
        std::vector<std::string>{"dumpcap", "-q", "-i", "lo", "-f", filter, "-w", capture()}, kDumpcapLimit,
        options);
    if (!dumpcap_->started()) return false;
    // One deadline for both loops: time spent waiting for the log line is taken from the time left
    // for probes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && dumpcap_->running()) {
      if (ReadFile(log).find("Capturing on") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sockaddr_in probe = destination_;
    probe.sin_port = htons(probe_port_);
    const uint8_t byte = 0;
    // Probes sent before the capture runs are lost, so they are repeated until one is found in the
    // file.
    while (std::chrono::steady_clock::now() < end) {
      sendto(sender_, &byte, 1, 0, reinterpret_cast<sockaddr*>(&probe), sizeof(probe));
      if (CountPackets("udp.dstport==" + std::to_string(probe_port_)) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string capture() const { return dir_ + "/cap.pcapng"; }
  // Without -V tshark prints one summary line per packet, so the newlines give the packet count.
  int CountPackets(const std::string& filter) {
    const std::string lines = Tshark(capture(), filter);
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  }
  // A failed ASSERT here leaves only this helper and the test goes on. A datagram that was not
  // sent then makes Dissect() run into its time limit.
  void Send(const Bytes& datagram) {
    ASSERT_EQ(sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&destination_),
                     sizeof(destination_)),
              static_cast<ssize_t>(datagram.size()));
  }
  // Waits until the datagrams are in the capture, stops dumpcap and dissects them.
  std::string Dissect(int datagrams) {
    const std::string ours = "udp.dstport==" + std::to_string(port_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountPackets(ours) < datagrams) {
      // This text contains none of the expected fields, so a caller that searches for them fails.
      if (std::chrono::steady_clock::now() > end) return "capture incomplete";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dumpcap_->stop();
    // The port is picked at random, so tshark has to be told to decode it as RTCP. -V prints the
    // full field tree that the test searches.
    return Tshark(capture(), ours, {"-d", "udp.port==" + std::to_string(port_) + ",rtcp", "-V"});
  }

  std::string dir_;
  int receiver_ = -1;
  int sender_ = -1;
  int probe_ = -1;
  uint16_t port_ = 0;
  uint16_t probe_port_ = 0;
  sockaddr_in destination_{};
  std::unique_ptr<ToolProcess> dumpcap_;
};

TEST_F(RtcpWireTest, TsharkReadsEveryBuiltPacketWithoutWarnings) {
  // RR with one block, followed by XR with RRTR and DLRR, as the periodic report goes out.
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(0x11223344);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(0x55667788);
  block.SetFractionLost(25);
  block.SetPacketsLost(10);
  // 65537 is 0x10001: one wrap of the 16-bit sequence number in the upper half, sequence number 1
  // in the lower.
  block.SetExtHighestSeqNum(65537);
  block.SetJitter(56);
  block.SetLastSr(0x00020003);
  // 0x18000 is 98304 units of 1/65536 s, which the dissector shows as 1500 milliseconds.
  block.SetDelayLastSr(0x00018000);
  rr.AppendBlock(block);
  rtcp::ExtendedReports xr;
  xr.SetSenderSsrc(0x11223344);
  xr.SetReferenceTime(0xE8A0B1C200000000ull);
  xr.AppendDlrrEntry(rtcp::DlrrEntry{0x55667788, 0x00060007, 0x00008000});
  rtcp::CompoundPacket report;
  report.Append(&rr);
  report.Append(&xr);

  rtcp::Nack nack;
  nack.SetMediaSsrc(0x55667788);
  // One NACK item names a packet and has a bit for each of the 16 that follow. From 100, packet
  // 101 is bit 0 and 116 is bit 15, giving 0x8001. 117 is one too far and starts a second item.
  const uint16_t lost[] = {100, 101, 116, 117};
  nack.SetLostSequenceNumbers(lost, 4);

  rtcp::Fir fir;
  fir.AddRequestTo(0x55667788, 7);

  rtcp::Remb remb;
  // The mantissa has 18 bits, at most 262143. 3000000 / 8 = 375000 is still too large, while
  // 3000000 / 16 = 187500 fits, so the exponent is 4.
  remb.SetBitrateBps(3000000);
  remb.SetSsrcList({0x55667788});

  rtcp::TransportFeedback twcc;
  twcc.SetMediaSsrc(0x55667788);
  // Times are in microseconds. The reference time counts 64 ms steps: 1000000 / 64000 rounds down
  // to 15, or 960000. The first delta carries the remaining 40 ms, in 250 us units 160 or 0xa0.
  twcc.SetBaseSequenceAndTime(10, 1000000);
  twcc.SetFeedbackCount(3);
  twcc.AddReceivedPacket(10, 1000000);
  twcc.AddReceivedPacket(11, 1020000);
  // Packets 12 to 14 are reported as not received. The step of 100 ms is 400 units, more than the
  // one byte of a small delta holds, so it takes the two-byte form.
  twcc.AddReceivedPacket(15, 1120000);
  // Arrived 3 ms before packet 15. Small deltas are unsigned, so -12 units goes out in two bytes
  // as 0xfff4.
  twcc.AddReceivedPacket(16, 1117000);

  // The capture must be running before the first send, since dumpcap cannot record what went out
  // earlier.
  ASSERT_TRUE(StartCapture());
  Send(report.ToBuffer());
  Send(nack.ToBuffer());
  Send(fir.ToBuffer());
  Send(remb.ToBuffer());
  Send(twcc.ToBuffer());
  // The number must match the sends above: Dissect() stops dumpcap once that many datagrams are in
  // the file.
  const std::string text = Dissect(5);
  // Adds the whole dissection to each failure below, as a missing field name says little without
  // it.
  SCOPED_TRACE(text);

  EXPECT_EQ(text.find("Malformed"), std::string::npos);
  // The parenthesis is left open because a group name follows the severity. Notes and chats from
  // the dissector are tolerated.
  EXPECT_EQ(text.find("Expert Info (Warning"), std::string::npos);
  EXPECT_EQ(text.find("Expert Info (Error"), std::string::npos);
  EXPECT_EQ(text.find("Dissector bug"), std::string::npos);

  // Each text may be found anywhere in the output, so this checks neither the order nor which
  // packet it came from. Both the RR and the XR carry sender SSRC 0x11223344, for example, and one
  // hit is enough.
  for (const char* field : {
           "Packet type: Receiver Report (201)",
           "Sender SSRC: 0x11223344",
           "Identifier: 0x55667788",
           "Fraction lost: 25 / 256",
           "Cumulative number of packets lost: 10",
           "Extended highest sequence number received: 65537",
           "Interarrival jitter: 56",
           "Last SR timestamp: 131075 (0x00020003)",
           "Delay since last SR timestamp: 98304 (1500 milliseconds)",
           "Packet type: Extended report (RFC 3611) (207)",
           "Type: Receiver Reference Time Report Block (4)",
           "Type: DLRR Report Block (5)",
           "Last RR timestamp: 393223",
           "Delay since last RR timestamp: 32768",
           "Packet type: Generic RTP Feedback (205)",
           "RTCP Transport Feedback NACK PID: 100",
           "RTCP Transport Feedback NACK BLP: 0x8001 (Frames 101 116 lost)",
           "RTCP Transport Feedback NACK PID: 117",
           "Packet type: Payload-specific Feedback (206)",
           "RTCP Feedback message type (FMT): Full Intra Request (FIR) Command (4)",
           "Command Sequence Number: 7",
           "Application Layer Feedback",
           "Unique Identifier: REMB",
           "Number of Ssrcs: 1",
           "BR Exp: 4",
           "Br Mantissa: 187500",
           "Maximum bit rate: 3000000",
           "Transport-wide Congestion Control (Transport-cc) (15)",
           "Base Sequence Number: 10",
           "Packet Status Count: 7",
           "Feedback Packets Count: 3",
           "Reference Time: 15",
           "| SD | SD | NR | NR | NR | LD | LD |",
           "Recv Delta: 0xa0 Small Delta: [seq: 10] 40.000000 ms",
           "Recv Delta: 0x0190 Large Delta: [seq: 15] 100.000000 ms",
           "Recv Delta: 0xfff4 Negative Delta: [seq: 16] -3.000000 ms",
       }) {
    EXPECT_NE(text.find(field), std::string::npos) << field;
  }
}

}  // namespace
