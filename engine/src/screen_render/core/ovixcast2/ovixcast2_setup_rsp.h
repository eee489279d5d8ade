#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"
#include "core/ovixcast2/video_media_info.h"

// "setup_rsp": the receiver accepts a call with its media ports, or refuses it.
class OvixCast2SetupRsp : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "setup_rsp";

  OvixCast2SetupRsp();
  OvixCast2SetupRsp(const std::string& tokon, int32_t error, const std::string& ip, int32_t vport,
                    int32_t aport, int32_t mport, int32_t seq, int32_t session);
  // `media`, when not null, is copied as the agreed "v_media".
  OvixCast2SetupRsp(const std::string& tokon, int32_t error, const std::string& ip, int32_t vport,
                    int32_t aport, int32_t mport, int32_t seq, int32_t session, const VideoMediaInfo* media);

  std::string tokon;
  std::string ip;
  int32_t vport = 0;
  int32_t aport = 0;
  int32_t mport = 0;
  int32_t error = 0;
  int32_t session = 0;
  int32_t v_tran_ft = 0;
  int32_t a_tran_ft = 0;
  std::unique_ptr<VideoMediaInfo> v_media;

 protected:
  const MsgSpec& spec() const override;
};
