#pragma once
#include <cstddef>
#include <cstdint>

// Message types of the first-generation protocol; any other type is neither sent nor handled.
enum class PduType : uint32_t {
  LoginRqst = 0x15001,
  LoginResp = 0x15002,
  LogoutRqst = 0x15003,
  LogoutResp = 0x15004,
  SetupCallRqst = 0x15005,
  SetupCallResp = 0x15006,
  ConnectCallRqst = 0x15007,
  ModifyCallRqst = 0x15009,
  UpdateCallRqst = 0x1500a,
  HangupCallRqst = 0x1500b,
  IFrameRqst = 0x1500d,
  HeartbeatRqst = 0x1500f,
};

// The 28-byte header in front of every PDU.
struct PduHeader {
  static constexpr size_t kSize = 28;
  static constexpr size_t kTypeOffset = 4;
  static constexpr size_t kBodyLengthOffset = 24;

  uint16_t version;
  uint16_t reserved;
  uint32_t type;
  uint32_t attr;
  uint32_t reserved1;
  uint32_t reserved2;
  int32_t result;
  uint32_t bodyLength;
};
static_assert(sizeof(PduHeader) == PduHeader::kSize, "PduHeader is 28 bytes on the wire");
static_assert(offsetof(PduHeader, type) == PduHeader::kTypeOffset, "type offset");
static_assert(offsetof(PduHeader, result) == 20, "result offset");
static_assert(offsetof(PduHeader, bodyLength) == PduHeader::kBodyLengthOffset, "bodyLength offset");
