#pragma once
// What the RTCP sender builds, and whether RTCP is on.
#include <cstdint>

enum RtcpMode : int32_t {
  kRtcpOff = 0,
  kRtcpCompound = 1,     // every send carries a report
  kRtcpReducedSize = 2,  // a report only when a periodic report is requested
};

enum RtcpPacketTypeFlag : uint32_t {
  kRtcpReport = 0x1,  // becomes an SR or RR
  kRtcpSr = 0x2,
  kRtcpRr = 0x4,
  kRtcpPli = 0x20,
  kRtcpNack = 0x40,
  kRtcpFir = 0x80,
  kRtcpRemb = 0x10000,
  kRtcpXrReceiverReferenceTime = 0x40000,
  kRtcpXrDlrrReportBlock = 0x80000,
  kRtcpXrVoipMetric = 0x800,
  kRtcpXrTargetBitrate = 0x200000,
  // Every extended report type is stored under this one value.
  kRtcpAnyExtendedReports = 0x2C0800,
};
