#pragma once
#include "core/media/common/base_stream.h"

class IFilter;

// The audio medium of a session: RTP payloads, without header, padding and (for codec
// kind 1) the AU header section, go to the play-out buffer.
class PcClientAudioRtpStream : public BaseStream {
 public:
  explicit PcClientAudioRtpStream(BaseMediaSession* session) : BaseStream(session) {}

  int handleRtpPacket(uint8_t* packet, uint32_t length) override;
  int dispatchSetup() override;
  int dispatchSetup(MediaPortsRecord* local, const MediaPortsRecord* remote) override;
  int openStream(int /*type*/) override { return 0; }
  int closeStream() override { return 0; }
  virtual int setParam(int /*value*/) { return 0; }

  void setSink(IFilter* sink) { sink_ = sink; }
  int audioCodec() const { return audioCodec_; }

 private:
  int32_t sessionId() const;

  IFilter* sink_ = nullptr;
  int audioCodec_ = 1;
};
