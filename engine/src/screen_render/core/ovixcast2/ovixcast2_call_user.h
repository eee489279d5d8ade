#pragma once
// How a signalling session reports a new call and every later call event to the
// call registry; every slot is called synchronously on the reactor thread.
#include <cstdint>
#include <memory>

#include "core/ovixcast2/cast2_host_info.h"
#include "core/ovixcast2/cast2_sender_info.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "core/ovixcast2/video_media_info.h"

namespace cm {

class OvixCast2CallUser {
 public:
  // 0 accepted, 1 rejected. The registry answers the sender through `call`
  // before returning; `host` and `sender` are valid only during the call.
  virtual int32_t onOvixCast2NewCall(std::shared_ptr<OvixCast2Call> call, int32_t vport, int32_t vtran_type,
                                     int32_t v_tran_ft, int32_t aport, int32_t atran_type, int32_t a_tran_ft,
                                     int32_t player_mode, const Cast2HostInfo* host,
                                     const Cast2SenderInfo* sender, const VideoMediaInfoList& offered) = 0;
  // Reasons: 0 sender hung up, 2 receiver hung up, -17 heartbeat lost, -20
  // replaced, -14/-15 media set-up refused, -6/-1/-21 transport closed.
  virtual void onOvixCast2CallEnd(std::shared_ptr<OvixCast2Call> call, int32_t reason) = 0;
  virtual void onOvixCast2CallUpdate(std::shared_ptr<OvixCast2Call> call, int32_t ctrl, int32_t value) = 0;
  // > 0 end the call, 0 keep waiting, < 0 error.
  virtual int32_t onOvixCast2CallLostHeartbeat(std::shared_ptr<OvixCast2Call> call, int32_t lossCount) = 0;
  virtual void onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<OvixCast2Call> call) = 0;
  // `media` may be null.
  virtual void onOvixCast2CallUpdateMediaRsp(std::shared_ptr<OvixCast2Call> call,
                                             const VideoMediaInfo* media) = 0;
  // `offered` may be null; an empty result refuses the new format.
  virtual std::unique_ptr<VideoMediaInfo> onOvixCast2CallReMediaNegotiation(
      std::shared_ptr<OvixCast2Call> call, const VideoMediaInfo* offered) = 0;

 protected:
  // Never deleted through this interface.
  ~OvixCast2CallUser() = default;
};

}  // namespace cm
