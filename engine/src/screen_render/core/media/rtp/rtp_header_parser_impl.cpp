/*
 * Parses RTP headers with one stream's set of extensions. Parse works on a snapshot of the table,
 * so a registration made meanwhile on another thread counts from the next call on.
 */
#include "core/media/rtp/rtp_header_parser_impl.h"

#include "core/media/rtp/rtp_utility.h"

RtpHdrParser* RtpHdrParser::Create() { return new RtpHeaderParserImpl(); }

bool RtpHdrParser::IsRtcp(const uint8_t* packet, size_t length) {
  return RtpUtilityParser(packet, length).IsRtcpPacket();
}

bool RtpHeaderParserImpl::Parse(const uint8_t* packet, size_t length, RtpHeaderInfo* header) const {
  *header = RtpHeaderInfo();
  // Parse from a copy so no lock is held while the packet is read.
  RtpHeaderExtensionTable extensions;
  {
    CritSectionScope lock(&crit_);
    extensions = extensions_;
  }
  return RtpUtilityParser(packet, length).ParseRtp(header, &extensions);
}

bool RtpHeaderParserImpl::RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) {
  CritSectionScope lock(&crit_);
  return extensions_.RegisterByType(id, type);
}

bool RtpHeaderParserImpl::DeregisterRtpHeaderExtension(RtpExtensionType type) {
  CritSectionScope lock(&crit_);
  extensions_.Deregister(type);
  // True even for a type that was not registered, as Deregister reports no result.
  return true;
}
