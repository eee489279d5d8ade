#pragma once
// One first-generation call as the call registry drives it.
#include <cstdint>
#include <memory>

#include "core/ovixcast/call_id.h"
#include "core/ovixcast/media_desp.h"

namespace cm {

class Call {
 public:
  virtual ~Call() = default;

  virtual const CallID* getCallId() const = 0;
  // 1 an ordinary call, 4 a live call.
  virtual int getClientType() const = 0;
  virtual void setClientType(int clientType) = 0;
  // 0 until the registry assigns one (1 ... 1,000,000).
  virtual uint32_t getChannelId() const = 0;
  virtual void setChannelId(uint32_t channelId) = 0;
  virtual MediaDesp* getMediaDesp() = 0;
  // Replaces (and frees) the description held before.
  virtual void setMediaDesp(std::unique_ptr<MediaDesp> media) = 0;

  // Each sends one PDU to the sender and answers the send result.
  virtual int accept(const MediaDesp* media) = 0;
  virtual int reject(int reason) = 0;
  virtual int modify(const MediaDesp* media) = 0;
  // Also takes the call out of its session's call map.
  virtual int hangup() = 0;
  virtual int requestIFrame() = 0;
};

}  // namespace cm
