#pragma once
// The checks every received signalling text passes before its "msg" is looked at.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace cm {

struct OvixCast2ReceivedText {
  enum Status {
    kOk,
    kNotJson,  // `errors` says why
    kNotObject,
    kNoMsg,  // absent, null, or not readable as text
    kNoSeq,  // absent, null, or not readable as a number
  };

  // `seqRequired`: UDP drops a message without "seq", TCP handles it.
  static OvixCast2ReceivedText parse(const std::string& text, bool seqRequired);

  Status status = kNotJson;
  Json::Value root;
  std::string name;
  int32_t seq = 0;
  std::string errors;
};

}  // namespace cm
