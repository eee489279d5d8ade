/*
 * Answers payload-type lookups and records the incoming type, with the registry's lock taken in
 * each method.
 */
#include "core/media/rtp/rtp_payload_registry.h"

bool RtpPayloadRegistry::GetPayloadSpecifics(uint8_t payload_type, RtpPayloadSpecifics* specifics) const {
  CritSectionScope lock(&crit_sect_);
  auto it = payload_type_map_.find(payload_type);
  // A miss leaves the caller's struct untouched; a hit is copied under the lock, so it stays valid
  // if the map changes later.
  if (it == payload_type_map_.end()) return false;
  *specifics = it->second.specifics;
  return true;
}

void RtpPayloadRegistry::SetIncomingPayloadType(const RtpHeaderInfo& header) {
  CritSectionScope lock(&crit_sect_);
  incoming_payload_type_ = header.payload_type;
}

uint8_t RtpPayloadRegistry::LastReceivedPayloadType() const {
  CritSectionScope lock(&crit_sect_);
  return last_received_payload_type_;
}
