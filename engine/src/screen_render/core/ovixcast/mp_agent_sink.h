#pragma once
// How a media path answers requests about first-generation channels and reports
// changes of them by channel id.
#include <cstdint>
#include <memory>

#include "core/ovixcast/call.h"
#include "core/ovixcast/media_path_report.h"

namespace cm {

class MPAgentSink {
 public:
  // Answer code of a media path that did not answer in time.
  static constexpr int32_t kTimedOut = -7;

  virtual void onSetupChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) = 0;
  virtual void onOpenChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) = 0;
  virtual void onModifyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) = 0;
  virtual void onDestroyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) = 0;
  virtual void onRequestIFream(const MediaPathReport* report) = 0;
  virtual void onModifyChannel(const MediaPathReport* report) = 0;
  virtual void onRequestIFrameResp(const MediaPathReport* report, std::shared_ptr<Call> call) = 0;
  virtual void onChannelDestroyed(const MediaPathReport* report) = 0;
  // Whether the channel id is one this sink answers for.
  virtual bool isMine(uint32_t channelId) = 0;

 protected:
  // Never deleted through this interface.
  ~MPAgentSink() = default;
};

}  // namespace cm
