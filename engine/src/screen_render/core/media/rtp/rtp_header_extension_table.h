#pragma once
// The one-byte RTP header extensions registered for one stream.
#include <cstddef>
#include <cstdint>

enum RtpExtensionType : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAbsoluteSendTime = 2,
  kRtpExtensionTransportSequenceNumber = 3,
};

constexpr int kRtpExtensionTypeCount = 4;
constexpr uint8_t kRtpExtensionMinId = 1;
constexpr uint8_t kRtpExtensionMaxId = 14;

struct KnownRtpExtension {
  RtpExtensionType type;
  uint8_t value_length;
  const char* uri;
};

extern const KnownRtpExtension KnownRtpExtensions[3];

class RtpHeaderExtensionTable {
 public:
  bool Register(uint8_t id, RtpExtensionType type, uint8_t value_length);
  bool RegisterByType(uint8_t id, RtpExtensionType type);
  void Deregister(RtpExtensionType type);

  // 0 for an unknown type.
  static uint8_t ValueLength(RtpExtensionType type);

  // kRtpExtensionNone for a free or out-of-range id.
  RtpExtensionType GetType(uint8_t id) const;
  // 0 when the type is not registered.
  uint8_t GetId(RtpExtensionType type) const;
  // Bytes the registered elements would need (value + one header byte each).
  size_t TotalSize() const { return total_size_; }

 private:
  size_t total_size_ = 0;
  RtpExtensionType type_by_id_[kRtpExtensionMaxId + 1] = {};
  uint8_t id_by_type_[kRtpExtensionTypeCount] = {};
};
