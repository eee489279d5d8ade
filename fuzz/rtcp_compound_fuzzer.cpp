// An RTCP datagram as the RTCP socket hands it on: the receiver's compound parse, then
// every packet through its own class, written back and parsed again.
#include <algorithm>
#include <vector>

#include "core/media/base/clock.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/rtcp_receiver.h"
#include "core/media/rtcp/sender_report.h"
#include "core/media/rtcp/transport_feedback.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

namespace {

// Parses the packet, writes it back and parses the copy: what was read must survive.
template <typename T, typename Same>
void RoundTrip(const rtcp::CommonHeader& header, Same same) {
  T packet;
  // A refused packet is a normal end; the checks below bind just what Parse accepted.
  if (!packet.Parse(header)) return;
  const std::vector<uint8_t> written = packet.ToBuffer();
  // The size the packet announces must be exactly what it writes.
  FUZZ_CHECK(written.size() == packet.BlockLength());
  rtcp::CommonHeader again;
  FUZZ_CHECK(again.Parse(written.data(), written.size()));
  // The second parse fills a separate object, so fields left over from the first cannot hide a
  // loss.
  T copy;
  FUZZ_CHECK(copy.Parse(again));
  // The caller picks the fields to compare. The bytes themselves are not compared with the input,
  // so a different but equivalent encoding passes.
  FUZZ_CHECK(same(packet, copy));
}

// Takes the ids by value, so sorting leaves the packet's own list alone. Order is ignored but
// repeats still count: {5, 3} equals {3, 5}, while {3, 3, 5} does not.
std::vector<uint16_t> Sorted(std::vector<uint16_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  Clock* clock = Clock::GetRealTimeClock();

  // A fresh receiver per input, set up as the module sets it up.
  rtcp::RTCPReceiver receiver(clock, false, nullptr, nullptr, nullptr);
  receiver.EnableXrRtt(true);
  receiver.ResetRemoteSsrc(0x55667788);
  // The getters run just for datagrams the receiver accepted. The loop further down walks the same
  // bytes either way.
  if (receiver.IncomingPacket(data, size)) {
    rtcp::DlrrEntry info;
    (void)receiver.GetXrReceiveTimeInfo(&info);
    int64_t rtt = 0;
    (void)receiver.GetAndResetXrRrRtt(&rtt);
    (void)receiver.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  const uint8_t* const end = data + size;
  rtcp::CommonHeader header;
  // The step uses the header parsed in this round. A failed parse breaks out first, so a stale
  // header never moves p. In a 28-byte datagram whose first packet takes 8, the second parse is
  // offered 20 bytes.
  for (const uint8_t* p = data; p < end; p = header.NextPacket()) {
    if (!header.Parse(p, static_cast<size_t>(end - p))) break;
    // Keeps end - p from going negative on the next round, where the cast to size_t would turn it
    // into a huge length.
    FUZZ_CHECK(header.NextPacket() <= end);
    (void)TouchBytes(header.payload(), header.payload_size_bytes());
    switch (header.type()) {
      case rtcp::SenderReport::kPacketType:
        RoundTrip<rtcp::SenderReport>(header, [](const rtcp::SenderReport& a, const rtcp::SenderReport& b) {
          // Report blocks are compared by number, not by content.
          return a.ntp() == b.ntp() && a.rtp_timestamp() == b.rtp_timestamp() &&
                 a.report_blocks().size() == b.report_blocks().size();
        });
        break;
      case rtcp::ReceiverReport::kPacketType:
        RoundTrip<rtcp::ReceiverReport>(header, [](const rtcp::ReceiverReport& a,
                                                   const rtcp::ReceiverReport& b) {
          return a.sender_ssrc() == b.sender_ssrc() && a.report_blocks().size() == b.report_blocks().size();
        });
        break;
      case rtcp::Rtpfb::kPacketType:
        // Feedback packets share one packet type, so fmt picks the class; other formats are passed
        // over.
        if (header.fmt() == rtcp::Nack::kFeedbackMessageType) {
          RoundTrip<rtcp::Nack>(header, [](const rtcp::Nack& a, const rtcp::Nack& b) {
            return a.media_ssrc() == b.media_ssrc() && Sorted(a.packet_ids()) == Sorted(b.packet_ids());
          });
        } else if (header.fmt() == rtcp::TransportFeedback::kFeedbackMessageType) {
          // Kept out of RoundTrip, which demands an exact size and a second parse. Here
          // BlockLength is an upper bound on the bytes written, and status_count one on the status
          // vector.
          rtcp::TransportFeedback feedback;
          if (feedback.Parse(header)) {
            const std::vector<uint8_t> written = feedback.ToBuffer();
            FUZZ_CHECK(written.size() <= feedback.BlockLength());
            FUZZ_CHECK(feedback.GetStatusVector().size() <= feedback.status_count());
          }
        }
        break;
      case rtcp::Psfb::kPacketType:
        if (header.fmt() == rtcp::Fir::kFeedbackMessageType) {
          RoundTrip<rtcp::Fir>(header, [](const rtcp::Fir& a, const rtcp::Fir& b) {
            return a.requests().size() == b.requests().size();
          });
        } else if (header.fmt() == rtcp::Remb::kFeedbackMessageType) {
          RoundTrip<rtcp::Remb>(header, [](const rtcp::Remb& a, const rtcp::Remb& b) {
            return a.bitrate_bps() == b.bitrate_bps() && a.ssrcs() == b.ssrcs();
          });
        }
        break;
      case rtcp::ExtendedReports::kPacketType:
        RoundTrip<rtcp::ExtendedReports>(
            header, [](const rtcp::ExtendedReports& a, const rtcp::ExtendedReports& b) {
              return a.rrtr().has_value() == b.rrtr().has_value() &&
                     a.dlrr().sub_blocks().size() == b.dlrr().sub_blocks().size();
            });
        break;
      // Unknown types are skipped, yet the walk goes on to the packet behind them.
      default:
        break;
    }
  }
  return 0;
}
