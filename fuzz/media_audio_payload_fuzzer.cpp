// One audio RTP packet as the audio stream reads it: CSRCs, extension, padding and the
// AU header section of codec kind 1.
#include <vector>

#include "core/media/common/audio_rtp_payload.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  std::vector<uint8_t> packet(data, data + size);
  for (int kind = 0; kind <= 3; ++kind) {
    AudioRtpPayload out{};
    if (!parseAudioRtpPayload(packet.data(), static_cast<uint32_t>(packet.size()), kind, &out)) continue;
    FUZZ_CHECK(out.data >= packet.data() && out.data + out.length <= packet.data() + packet.size());
    (void)TouchBytes(out.data, out.length);
  }
  return 0;
}
