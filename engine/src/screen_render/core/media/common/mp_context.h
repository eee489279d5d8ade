#pragma once
#include <cstdint>

#include "core/media/common/mp_context_config.h"

// One codec that the receiver can offer.
struct MediaCodecEntry {
  uint32_t unused0;
  uint32_t mediaKind;  // 1 audio, 2 video, 15 none
  uint32_t codecType;  // 15 none
  uint32_t payloadType;
  uint32_t bitRate;
  uint32_t frameRate;
  uint32_t unused6;
  uint32_t sizeType;  // see getVideoSize
};

// The engine's media-processing context: interfaces, the UDP port range and the codec tables.
class MPContext {
 public:
  static constexpr int kCodecSlots = 15;
  static constexpr uint32_t kNone = 15;

  MPContext() = default;

  // False (and nothing changed) for a null configuration.
  bool init(const MPContextConfig* cfg);
  // Replaces the interface whose number lies in 0..5; other numbers are ignored.
  void updateCfgEth(const CfgEth& entry);

  // 0 with the size of a size type, -1 for an unknown one.
  static int getVideoSize(uint32_t sizeType, int* width, int* height);
  // Interface 1's address, at most 40 characters; -1 for a null output.
  int getLocalIp(char* out, int outSize) const;

  const CfgEth& interface(int i) const { return interfaces_[i]; }
  uint16_t minUDP() const { return minUDP_; }
  uint16_t maxUDP() const { return maxUDP_; }
  uint16_t portCursor() const { return portCursor_; }
  int audioCodecCount() const { return audioCount_; }
  int videoCodecCount() const { return videoCount_; }
  const MediaCodecEntry& audioCodec(int i) const { return audioCodecs_[i]; }
  const MediaCodecEntry& videoCodec(int i) const { return videoCodecs_[i]; }

 private:
  void checkPortRange();
  void initMediaTypeAndCodecType();

  CfgEth interfaces_[MPContextConfig::kInterfaceCount]{};
  uint16_t maxUDP_ = 0;
  uint16_t minUDP_ = 0;
  uint16_t portCursor_ = 0;
  uint8_t audioCount_ = 0;
  uint8_t videoCount_ = 0;
  MediaCodecEntry audioCodecs_[kCodecSlots]{};
  MediaCodecEntry videoCodecs_[kCodecSlots]{};
};
