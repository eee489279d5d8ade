#pragma once
#include <cstdint>

#include "core/media/common/i_filter.h"

class BaseMediaSession;

// The last stage of a media session's output chain: hands every frame to the session's
// player channel. With multi-NAL delivery off, H.264 units are cut at start codes and the
// slices of one picture regrouped into one call.
class RenderFilter : public IFilter {
 public:
  static constexpr uint32_t kSliceBufferSize = 0x80000;
  static constexpr uint32_t kSliceBufferGrowth = 0x20000;

  explicit RenderFilter(BaseMediaSession* session);
  ~RenderFilter() override;
  RenderFilter(const RenderFilter&) = delete;
  RenderFilter& operator=(const RenderFilter&) = delete;

  bool start() override;
  int setSink(int type, int value, IFilter* sink) override;
  int input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) override;
  void* query() override;

  void SetSupportMbNaul(uint8_t on);
  uint8_t supportMbNaul() const { return multiNal_; }

 private:
  void outputNalu(const uint8_t* piece, uint32_t size, uint64_t timestamp);
  void appendSlice(const uint8_t* piece, uint32_t size, uint64_t timestamp);
  void deliver(const uint8_t* data, uint32_t length, uint64_t timestamp, int kind);

  BaseMediaSession* session_;
  uint8_t* sliceBuffer_ = nullptr;
  uint32_t sliceCapacity_ = 0;
  uint32_t sliceFill_ = 0;
  uint64_t pendingTimestamp_ = 0;
  uint8_t multiNal_ = 1;
};
