#pragma once

#include <cstdint>

namespace ovix_receivers::media::output {

// One picture for IVideoRander::present; the planes are valid only during the call.
struct RenderFrame {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // Y, then U + V or interleaved UV
  int strides[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
  int format = 0;  // 0 none, 1 three-plane YUV 4:2:0, 2 NV12
  bool full_range = false;
};

constexpr int kRenderFormatNone = 0;
constexpr int kRenderFormatYuv420p = 1;
constexpr int kRenderFormatNv12 = 2;

}  // namespace ovix_receivers::media::output
