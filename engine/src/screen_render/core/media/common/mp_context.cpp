/*
 * Holds the receiver's network interfaces, UDP port range and codec tables. init copies the
 * configuration, then corrects the port range and fills the tables, so the getters give useful
 * values only after it has succeeded. updateCfgEth can replace a single interface later.
 */
#include "core/media/common/mp_context.h"

#include <cstdio>
#include <cstring>

#include "common/logger.h"

namespace {

constexpr uint16_t kFallbackMin = 10000;
constexpr uint16_t kFallbackMax = 20000;
// The range must reach beyond minimum + 6.
constexpr uint16_t kMinSpan = 6;

}  // namespace

bool MPContext::init(const MPContextConfig* cfg) {
  if (!cfg) {
    LOG_E("NULL pointer");
    return false;
  }
  LOG_C("cfg->portRange.maxUDP = %d, cfg->portRange.minUDP = %d", cfg->maxUDP, cfg->minUDP);
  LOG_C("*----------------------------------------------------------------------------------*");
  LOG_C("cfg->net.ipAddr = %.40s", cfg->interfaces[0].ipAddr);
  LOG_C("cfg->net.ipAddr = %.40s", cfg->interfaces[1].ipAddr);
  std::memcpy(interfaces_, cfg->interfaces, sizeof(interfaces_));
  maxUDP_ = cfg->maxUDP;
  minUDP_ = cfg->minUDP;
  checkPortRange();
  initMediaTypeAndCodecType();
  return true;
}

void MPContext::checkPortRange() {
  // With a minimum of 10000, a maximum of 10006 is refused and 10007 accepted; a refused range is
  // replaced as a whole.
  if (static_cast<uint32_t>(minUDP_) + kMinSpan >= maxUDP_) {
    LOG_W("No enough port to use!");
    minUDP_ = kFallbackMin;
    maxUDP_ = kFallbackMax;
  }
  // RTP takes even ports so that RTCP gets the odd one above.
  if (minUDP_ & 1) ++minUDP_;
  // Set after the rounding, so the cursor starts on an even port: a minimum of 10001 gives 10002.
  portCursor_ = minUDP_;
}

void MPContext::initMediaTypeAndCodecType() {
  LOG_C("initMediaTypeAndCodecType");
  // Each slot is marked kNone first, so those beyond the single entry filled below read as empty.
  for (int i = 0; i < kCodecSlots; ++i) {
    audioCodecs_[i] = MediaCodecEntry{};
    audioCodecs_[i].mediaKind = kNone;
    audioCodecs_[i].codecType = kNone;
    videoCodecs_[i] = audioCodecs_[i];
  }
  audioCodecs_[0].mediaKind = 1;
  audioCodecs_[0].codecType = 5;
  MediaCodecEntry& video = videoCodecs_[0];
  video.mediaKind = 2;
  video.codecType = 12;
  video.payloadType = 96;
  video.bitRate = 2048;
  video.frameRate = 20;
  // Size type 3 is 1920 x 1080 in getVideoSize.
  video.sizeType = 3;
  audioCount_ = 1;
  videoCount_ = 1;
}

void MPContext::updateCfgEth(const CfgEth& e) {
  // The number is used directly as the array index, so it is checked before the write.
  if (e.no < 0 || e.no >= MPContextConfig::kInterfaceCount) return;
  interfaces_[e.no] = e;
  LOG_I(
      "update CfgEth no:%d ethName:%.64s useMode:%d ipAddr:%.40s netmask:%.40s gateway:%.40s dnsServer:%.40s "
      "wifiband:%d",
      e.no, e.ethName, e.useMode, e.ipAddr, e.netmask, e.gateway, e.dnsServer, e.wifiband);
}

// An unknown type leaves both outputs untouched, so callers must check the result before using
// them.
int MPContext::getVideoSize(uint32_t sizeType, int* width, int* height) {
  if (!width || !height) {
    LOG_E("NULL POINTER");
    return -1;
  }
  struct Size {
    uint32_t type;
    int w, h;
  };
  static const Size kSizes[] = {{3, 1920, 1080}, {12, 1280, 720}, {14, 176, 144},  {15, 352, 288},
                                {16, 704, 576},  {17, 704, 576},  {18, 1408, 1152}};
  for (const Size& s : kSizes) {
    if (s.type == sizeType) {
      *width = s.w;
      *height = s.h;
      return 0;
    }
  }
  LOG_W("invalid sizeType = %d", static_cast<int>(sizeType));
  return -1;
}

int MPContext::getLocalIp(char* out, int outSize) const {
  if (!out || outSize <= 0) {
    LOG_E("Error parameter");
    return -1;
  }
  // The precision stops the read at the field's 40 bytes even without a terminator. The output is
  // cut to fit and terminated: an outSize of 16 holds at most 15 characters.
  snprintf(out, static_cast<size_t>(outSize), "%.40s", interfaces_[1].ipAddr);
  return 0;
}
