/*
 * Keeps a two-way map between extension ids and types, and the byte total of the registered
 * elements. Register and Deregister must change both arrays and the total together, or lookups by
 * id and by type would disagree. RegisterByType takes the value length from the list of known
 * extensions.
 */
#include "core/media/rtp/rtp_header_extension_table.h"

const KnownRtpExtension KnownRtpExtensions[3] = {
    {kRtpExtensionTransmissionTimeOffset, 3, "urn:ietf:params:rtp-hdrext:toffset"},
    {kRtpExtensionAbsoluteSendTime, 3, "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
    {kRtpExtensionTransportSequenceNumber, 2,
     "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"},
};

namespace {
bool IsKnownType(int type) {
  return type >= kRtpExtensionTransmissionTimeOffset && type <= kRtpExtensionTransportSequenceNumber;
}
}  // namespace

bool RtpHeaderExtensionTable::Register(uint8_t id, RtpExtensionType type, uint8_t value_length) {
  if (!IsKnownType(type) || value_length < 1 || value_length > 16 || id < kRtpExtensionMinId ||
      id > kRtpExtensionMaxId) {
    return false;
  }
  // Repeating a registration succeeds without counting its size twice; an id held by another type
  // is refused.
  if (type_by_id_[id] == type) return true;
  if (type_by_id_[id] != kRtpExtensionNone) return false;
  type_by_id_[id] = type;
  id_by_type_[type] = id;
  total_size_ += value_length + 1;
  return true;
}

bool RtpHeaderExtensionTable::RegisterByType(uint8_t id, RtpExtensionType type) {
  const uint8_t length = ValueLength(type);
  if (length == 0) return false;
  return Register(id, type, length);
}

void RtpHeaderExtensionTable::Deregister(RtpExtensionType type) {
  if (!IsKnownType(type)) return;
  const uint8_t id = id_by_type_[type];
  // Valid ids start at 1, so 0 means not registered; going on would take bytes off total_size_
  // that were never added.
  if (id == 0) return;
  total_size_ -= ValueLength(type) + 1;
  type_by_id_[id] = kRtpExtensionNone;
  id_by_type_[type] = 0;
}

uint8_t RtpHeaderExtensionTable::ValueLength(RtpExtensionType type) {
  for (const KnownRtpExtension& known : KnownRtpExtensions) {
    if (known.type == type) return known.value_length;
  }
  return 0;
}

RtpExtensionType RtpHeaderExtensionTable::GetType(uint8_t id) const {
  if (id > kRtpExtensionMaxId) return kRtpExtensionNone;
  return type_by_id_[id];
}

uint8_t RtpHeaderExtensionTable::GetId(RtpExtensionType type) const {
  if (!IsKnownType(type)) return 0;
  return id_by_type_[type];
}
