#pragma once
// The media parameters of one call: the sender's offer (remote) or the
// receiver's answer (local). `v_media` is borrowed, never owned, by the record.
#include <cstdint>

#include "core/ovixcast2/video_media_info.h"

struct Cast2ChannelAnswer {
  int32_t vport = 0;
  int32_t vcodec = 0;  // 1 H.264, 2 H.265
  int32_t vtran_type = 0;
  int32_t aport = 0;
  int32_t acodec = 0;
  int32_t atran_type = 0;
  int32_t player_mode = 0;
  int32_t mport = 0;  // cursor port, 0 for none
  int32_t a_tran_ft = 0;
  int32_t v_tran_ft = 0;
  VideoMediaInfo* v_media = nullptr;  // array of `v_media_count` formats
  int32_t v_media_count = 0;
  int32_t v_stream_param = 0;
  int32_t a_stream_param = 0;
  uint32_t video_ssrc = 0;  // expected video SSRC, 0 for any
  uint32_t audio_ssrc = 0;  // expected audio SSRC, 0 for any
};
