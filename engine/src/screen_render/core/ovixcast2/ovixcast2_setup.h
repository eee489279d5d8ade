#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"
#include "core/ovixcast2/video_media_info.h"

// "setup": a sender asks for a call with its PIN, media ports and video formats.
class OvixCast2Setup : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "setup";

  OvixCast2Setup();
  OvixCast2Setup(const std::string& tokon, const std::string& name, const std::string& pin, int32_t vport,
                 int32_t aport, int32_t seq, int32_t device_type, int32_t vtran_type, int32_t atran_type,
                 int32_t player_mode);
  OvixCast2Setup(const std::string& tokon, const std::string& name, const std::string& pin, int32_t vport,
                 int32_t aport, int32_t mport, int32_t seq, int32_t device_type, int32_t vtran_type,
                 int32_t atran_type, int32_t player_mode);

  int32_t getPlayerMode() const { return player_mode; }
  void setPlayerMode(int32_t mode) { player_mode = mode; }
  // Copies `media` into the held "v_media", creating it when absent.
  void setVideoMedia(const VideoMediaInfo& media);
  // Appends a copy of `media` to "video_codecs".
  void addVideoCodec(const VideoMediaInfo& media);

  std::string tokon;
  std::string name;
  std::string pin;
  int32_t vport = 0;
  int32_t aport = 0;
  int32_t mport = 0;
  int32_t device_type = 0;
  int32_t vtran_type = 0;
  int32_t atran_type = 0;
  int32_t hb_interval = 0;
  int32_t hb_attemps = 0;
  int32_t player_mode = 0;
  std::string mac;
  std::string extinfo;
  int32_t v_tran_ft = 0;
  int32_t a_tran_ft = 0;
  int32_t cast_type = 0;
  // After decoding without "video_codecs" this has become the list and is gone.
  std::unique_ptr<VideoMediaInfo> v_media;
  VideoMediaInfoList video_codecs;
  int32_t ext_ft = 0;

 protected:
  const MsgSpec& spec() const override;
};
