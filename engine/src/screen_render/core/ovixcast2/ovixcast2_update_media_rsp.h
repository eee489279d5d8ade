#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"
#include "core/ovixcast2/video_media_info.h"

// "update_media_rsp": the answer to "update_media" with the format in effect.
class OvixCast2UpdateMediaRsp : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "update_media_rsp";

  OvixCast2UpdateMediaRsp();
  // Here "seq" comes before "session"; `media` is always copied.
  OvixCast2UpdateMediaRsp(const std::string& tokon, int32_t seq, int32_t session, int32_t error_code,
                          const VideoMediaInfo& media);

  std::string tokon;
  int32_t session = 0;
  int32_t error_code = 0;  // 7: the new format could not be taken
  std::unique_ptr<VideoMediaInfo> v_media;

 protected:
  const MsgSpec& spec() const override;
};
