/*
 * Declares callback interfaces that split incoming RTCP feedback by interest: bandwidth, key frame
 * requests, and loss or report data. An implementer takes on just the group it needs.
 */
#pragma once
// Who the RTCP receiver may tell about incoming feedback; the engine attaches none.
#include <cstdint>
#include <vector>

namespace rtcp {

// A forward declaration is enough here, since the vectors are only passed by reference; code that
// uses the elements needs the full type.
struct ReceivedReportBlock;

class RtcpBandwidthObserver {
 public:
  virtual ~RtcpBandwidthObserver() = default;
  virtual void OnReceivedEstimatedBitrate(uint64_t bitrate_bps) = 0;
  virtual void OnReceivedRtcpReceiverReport(const std::vector<ReceivedReportBlock>& report_blocks,
                                            int64_t rtt_ms, int64_t now_ms) = 0;
};

class RtcpIntraFrameObserver {
 public:
  virtual ~RtcpIntraFrameObserver() = default;
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;
};

class RtcpReportObserver {
 public:
  virtual ~RtcpReportObserver() = default;
  virtual void OnReceivedNack(const std::vector<uint16_t>& sequence_numbers) = 0;
  virtual void OnReceivedReportBlocks(const std::vector<ReceivedReportBlock>& report_blocks) = 0;
};

}  // namespace rtcp
