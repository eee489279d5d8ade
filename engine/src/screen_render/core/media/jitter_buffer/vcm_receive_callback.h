#pragma once
#include <cstdint>

// Decoded-frame notifications; nothing here decodes, so nothing calls them.
class VCMReceiveCallback {
 public:
  virtual int32_t FrameToRender() { return -1; }
  virtual void OnIncomingPayloadType(int payloadType) { (void)payloadType; }
  virtual void OnDecoderImplementationName() {}
  virtual ~VCMReceiveCallback() = default;
};
