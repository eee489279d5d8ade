/*
 * Strips each audio RTP packet to its codec payload and hands that to the sink as kind 1. The
 * codec taken from the local ports record at setup selects how the payload is parsed, so that
 * setup belongs before the first packet.
 */
#include "core/media/common/pc_client_audio_rtp_stream.h"

#include "common/logger.h"
#include "core/media/common/audio_rtp_payload.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/i_filter.h"

int32_t PcClientAudioRtpStream::sessionId() const {
  return session() != nullptr ? session()->getChannelId() : -1;
}

int PcClientAudioRtpStream::dispatchSetup() {
  LOG_I("dispatchSetup cmid:%d", sessionId());
  return 0;
}

int PcClientAudioRtpStream::dispatchSetup(MediaPortsRecord* local, const MediaPortsRecord* /*remote*/) {
  if (local != nullptr) audioCodec_ = local->acodec;
  LOG_I("dispatchSetup cmid:%d audiocodec:%d", sessionId(), audioCodec_);
  return 0;
}

int PcClientAudioRtpStream::handleRtpPacket(uint8_t* packet, uint32_t length) {
  AudioRtpPayload payload{};
  // A packet that does not parse is dropped with 0, not reported as an error.
  if (!parseAudioRtpPayload(packet, length, audioCodec_, &payload)) return 0;
  if (sink_ == nullptr) return 0;
  return sink_->input(1, payload.data, payload.length, payload.timestamp);
}
