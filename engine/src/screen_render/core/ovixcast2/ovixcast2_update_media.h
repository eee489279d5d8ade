#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"
#include "core/ovixcast2/video_media_info.h"

// "update_media": either side proposes a new video format for a call.
class OvixCast2UpdateMedia : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "update_media";

  OvixCast2UpdateMedia();
  // `media`, when not null, is copied.
  OvixCast2UpdateMedia(const std::string& tokon, int32_t session, int32_t seq, const VideoMediaInfo* media);

  std::string tokon;
  int32_t session = -1;
  std::unique_ptr<VideoMediaInfo> v_media;

 protected:
  const MsgSpec& spec() const override;
};
