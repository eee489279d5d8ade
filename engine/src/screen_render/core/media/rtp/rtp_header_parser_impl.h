/*
 * Holds one stream's extension table behind a lock, so that parsing and registration can run on
 * different threads.
 */
#pragma once
#include "core/media/base/crit_section.h"
#include "core/media/rtp/rtp_hdr_parser.h"

class RtpHeaderParserImpl : public RtpHdrParser {
 public:
  bool Parse(const uint8_t* packet, size_t length, RtpHeaderInfo* header) const override;
  bool RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) override;
  bool DeregisterRtpHeaderExtension(RtpExtensionType type) override;

 private:
  // Mutable because the const Parse locks it too.
  mutable CritSection crit_;
  RtpHeaderExtensionTable extensions_;  // guarded by crit_
};
