// RTP packets of a TCP media connection (sequence number, timestamp and SSRC in host
// order) through both video framers: the input is split into packets by a 16-bit
// big-endian length, each at most the 2000 bytes a media record carries.
#include <vector>

#include "core/media/common/video_unframing.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  for (int kind : {kVideoUnframingH264, kVideoUnframingH265}) {
    VideoUnframingHandle* handle = nullptr;
    FUZZ_CHECK(VideoUnframingInit(&handle, kind) == 1);
    size_t at = 0;
    while (size - at >= 2) {
      size_t n = ((static_cast<size_t>(data[at]) << 8) | data[at + 1]) % 2001;
      at += 2;
      if (n > size - at) n = size - at;
      std::vector<uint8_t> packet(data + at, data + at + n);
      at += n;
      VideoFrameRecord frame{nullptr, 0, 0};
      if (VideoRtp2Frame(handle, packet.data(), static_cast<uint32_t>(packet.size()), &frame) == 1) {
        (void)TouchBytes(frame.data, frame.length);
        // Every access unit starts with a 4-byte start code.
        FUZZ_CHECK(frame.length >= 5 && frame.data[0] == 0 && frame.data[1] == 0 && frame.data[2] == 0 &&
                   frame.data[3] == 1);
      }
    }
    VideoUnframingDestroy(&handle);
  }
  return 0;
}
