// The reorder list of a media socket's payload type: datagrams split by a 16-bit length, each
// inserted and popped as the input pass does, for video (late packets delivered) and audio.
#include <cstring>
#include <memory>

#include "core/media/common/rtp_reorder_list.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  if (size < 1) return 0;
  const bool video = data[0] & 1;
  RtpReorderList list(1 + (data[0] >> 1) % 16);
  size_t at = 1;
  while (size - at >= 2) {
    size_t n = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    if (n > RtpPacketBuffer::kCapacity) n = RtpPacketBuffer::kCapacity;
    auto packet = std::make_unique<RtpPacketBuffer>();
    std::memcpy(packet->data.get(), data + at, n);
    packet->length = static_cast<uint32_t>(n);
    at += n;
    list.insert(std::move(packet));
    while (auto out = list.pop(video, video)) {
      FUZZ_CHECK(out->length > 12 && out->length <= RtpPacketBuffer::kCapacity);
      (void)TouchBytes(out->data.get(), out->length);
    }
    FUZZ_CHECK(list.size() <= 65536);
  }
  return 0;
}
