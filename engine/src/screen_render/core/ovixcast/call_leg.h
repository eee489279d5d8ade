#pragma once
#include <cstdint>
#include <memory>

#include "core/ovixcast/call.h"
#include "core/ovixcast/call_id.h"
#include "core/ovixcast/media_desp.h"

namespace cm {

// One call on a first-generation connection. Holding the session keeps it alive
// while the call lives; the session's call map and the call registry hold the leg.
template <typename Session>
class CallLeg : public Call, public std::enable_shared_from_this<CallLeg<Session>> {
 public:
  CallLeg(std::shared_ptr<Session> session, const CallID* callId);
  ~CallLeg() override;
  CallLeg(const CallLeg&) = delete;
  CallLeg& operator=(const CallLeg&) = delete;

  const CallID* getCallId() const override { return &callId; }
  int getClientType() const override { return clientType; }
  void setClientType(int type) override { clientType = type; }
  uint32_t getChannelId() const override { return channelId; }
  void setChannelId(uint32_t id) override { channelId = id; }
  MediaDesp* getMediaDesp() override { return media.get(); }
  void setMediaDesp(std::unique_ptr<MediaDesp> desp) override { media = std::move(desp); }

  int accept(const MediaDesp* media) override;
  int reject(int reason) override;
  int modify(const MediaDesp* media) override;
  int hangup() override;
  int requestIFrame() override;
  // The media path's answer to a modify, sent on to the sender.
  int sendUpdateCall(int result, const MediaDesp* media);

 private:
  // Ordinary and live calls speak wire order; other client types send host records.
  bool converted() const { return clientType == 1 || clientType == 4; }

  CallID callId;
  uint32_t channelId = 0;
  int clientType = 0;
  std::shared_ptr<Session> session;
  std::unique_ptr<MediaDesp> media;
};

class ServerSession;
extern template class CallLeg<ServerSession>;

}  // namespace cm
