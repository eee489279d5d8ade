#pragma once
#include "core/media/common/base_stream.h"

class IFilter;
struct VideoUnframingHandle;

// The video medium of a session as a TCP media connection carries it: RTP packets are
// framed into access units, held back until a key frame, and go to the play-out buffer.
class PcClientH264H265RtpStream : public BaseStream {
 public:
  explicit PcClientH264H265RtpStream(BaseMediaSession* session);
  ~PcClientH264H265RtpStream() override;

  int handleRtpPacket(uint8_t* packet, uint32_t length) override { return dispatchDecData(packet, length); }
  int dispatchSetup() override { return setup(); }
  // Reads the negotiated codec and the video transport: H.265 on a TCP media connection
  // gets the H.265 framer. The session writes the local record's codec before this.
  int dispatchSetup(MediaPortsRecord* local, const MediaPortsRecord* remote) override;
  int openStream(int /*type*/) override { return 0; }
  int closeStream() override;
  bool isDataAlive() override;

  int dispatchDecData(uint8_t* packet, uint32_t length);
  bool createDecoder();

  void setSink(IFilter* sink) { sink_ = sink; }
  // Defaults to the engine's setting (bit 1 of the configuration flags).
  void setKeyFrameOnLoss(bool on) { keyFrameOnLoss_ = on; }
  bool needKeyFrame() const { return needKeyFrame_; }
  int videoCodec() const { return codec_; }

 private:
  int setup();
  void requestIFrame();
  int32_t sessionId() const;

  IFilter* sink_ = nullptr;
  VideoUnframingHandle* unframing_ = nullptr;
  int32_t noDataTicks_ = 0;
  bool needKeyFrame_ = true;
  bool waitFirstKeyFrame_ = true;
  bool firstPacket_ = true;
  uint16_t lastSeq_ = 0;
  bool keyFrameOnLoss_;
  int codec_ = 1;  // 1 H.264, 2 H.265
  bool tcp_ = false;
};

// Type of the first NAL unit behind a 3- or 4-byte start code (codec 2: the H.265 type);
// -1 without one.
int firstNalType(const uint8_t* frame, uint32_t length, int codec = 1);
