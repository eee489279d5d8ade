// Cursor packets: the input is split into packets by a 16-bit big-endian length and fed
// to one cursor stream, so image assembly across packets is exercised.
#include <vector>

#include "core/media/common/cursor_event_listener.h"
#include "core/media/common/microsoft_cursor_stream.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

namespace {

class TouchingListener : public CursorEventListener {
 public:
  void hideCursor() override {}
  void updateCursorPosition(uint16_t, uint16_t) override {}
  void updateCursorShape(const uint8_t* data, uint32_t length) override {
    FUZZ_CHECK(length <= MicrosoftCursorStream::kMaxImageSize);
    (void)TouchBytes(data, length);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  TouchingListener listener;
  MicrosoftCursorStream stream(nullptr, &listener);
  size_t at = 0;
  while (size - at >= 2) {
    size_t n = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    // An exact-size copy, so a read past the packet is caught.
    std::vector<uint8_t> packet(data + at, data + at + n);
    stream.handleRtpPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    at += n;
  }
  return 0;
}
