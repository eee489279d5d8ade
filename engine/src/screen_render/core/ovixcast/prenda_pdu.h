#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ovixcast/call_id.h"
#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/pdu_bodies.h"
#include "core/ovixcast/pdu_header.h"
#include "core/ovixcast/user_info.h"

// Records are plain: value-initialise them ({}) so unused parts are zero.
// The first-generation wire format: every record converts field by field between
// host order and big-endian wire bytes. Each function answers 0, -2 for a null
// buffer or -8 when the given size is smaller than the record; a failing step
// stops the conversion and later fields are left unwritten.
class PrendaPdu {
 public:
  static constexpr int kNullBuffer = -2;
  static constexpr int kTooShort = -8;

  static void initHeader(PduHeader* header, uint32_t type, int32_t result, uint32_t bodyLength);
  static int encodeHeader(char* buf, size_t size, const PduHeader* header);
  static int decodeHeader(const char* buf, size_t size, PduHeader* header);

  static int encodeCallID(char* buf, size_t size, const CallID* callId);
  static int decodeCallID(const char* buf, size_t size, CallID* callId);
  static int encodeAudioDesp(char* buf, size_t size, const AudioDesp* desp);
  static int decodeAudioDesp(const char* buf, size_t size, AudioDesp* desp);
  static int encodeVideoDesp(char* buf, size_t size, const VideoDesp* desp);
  static int decodeVideoDesp(const char* buf, size_t size, VideoDesp* desp);
  static int encodeIpInfo(char* buf, size_t size, const IpInfo* info);
  static int decodeIpInfo(const char* buf, size_t size, IpInfo* info);
  static int encodeMediaDesp(char* buf, size_t size, const MediaDesp* media);
  static int decodeMediaDesp(const char* buf, size_t size, MediaDesp* media);
  static int encodeUserInfo(char* buf, size_t size, const UserInfo* info);
  static int decodeUserInfo(const char* buf, size_t size, UserInfo* info);

  static int encodeLoginRqst(char* buf, size_t size, const LoginRqst* rqst);
  static int decodeLoginRqst(const char* buf, size_t size, LoginRqst* rqst);
  static int encodeLoginResp(char* buf, size_t size, const LoginResp* resp);
  static int decodeLoginResp(const char* buf, size_t size, LoginResp* resp);
  static int encodeSetupCallRqst(char* buf, size_t size, const SetupCallRqst* rqst);
  static int decodeSetupCallRqst(const char* buf, size_t size, SetupCallRqst* rqst);
  static int encodeSetupCallResp(char* buf, size_t size, const SetupCallResp* resp);
  static int decodeSetupCallResp(const char* buf, size_t size, SetupCallResp* resp);
  static int encodeConnectCallRqst(char* buf, size_t size, const ConnectCallRqst* rqst);
  static int decodeConnectCallRqst(const char* buf, size_t size, ConnectCallRqst* rqst);
  static int encodeModifyCallRqst(char* buf, size_t size, const ModifyCallRqst* rqst);
  static int decodeModifyCallRqst(const char* buf, size_t size, ModifyCallRqst* rqst);
  static int encodeUpdateCallRqst(char* buf, size_t size, const UpdateCallRqst* rqst);
  static int decodeUpdateCallRqst(const char* buf, size_t size, UpdateCallRqst* rqst);
  static int encodeHangupCallRqst(char* buf, size_t size, const HangupCallRqst* rqst);
  static int decodeHangupCallRqst(const char* buf, size_t size, HangupCallRqst* rqst);
  static int encodeIFrameRqst(char* buf, size_t size, const IFrameRqst* rqst);
  static int decodeIFrameRqst(const char* buf, size_t size, IFrameRqst* rqst);
  static int decodeHeartbeatRqst(const char* buf, size_t size, HeartbeatRqst* rqst);

  static bool isType13Response(uint32_t type);

  // Peeks at header fields of a buffer that holds at least a whole header.
  static uint32_t peekType(const char* pdu);
  static uint32_t peekBodyLength(const char* pdu);

  // A fixed-width text field: up to its first NUL, or the whole field when it holds none.
  template <size_t N>
  static std::string text(const char (&field)[N]) {
    size_t len = 0;
    while (len < N && field[len] != '\0') ++len;
    return std::string(field, len);
  }
};
