// Packets from the network into frame assembly and the jitter buffer: any sequence of
// headers and payloads (aggregation packets with lying length fields included) must be
// taken apart without reading or writing outside a buffer, and frames handed out must
// stay within their buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/base/clock.h"
#include "core/media/base/event_wrapper.h"
#include "core/media/jitter_buffer/jitter_buffer.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

namespace {

class FuzzClock : public Clock {
 public:
  int64_t TimeInMilliseconds() override { return now_; }
  int64_t TimeInMicroseconds() override { return now_ * 1000; }
  uint64_t CurrentNtpTime() override { return 0; }
  int64_t CurrentNtpInMilliseconds() override { return now_; }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  int64_t now_ = 1000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  FuzzClock clock;
  VCMJitterBuffer jb(&clock, std::unique_ptr<EventWrapper>(EventWrapper::Create()));
  jb.Start();
  jb.SetNackMode(size > 0 && (data[0] & 1) ? kNack : kNoNack, -1, -1);
  jb.SetNackSettings(500, 900, 2000);
  size_t pos = 1;
  uint32_t timestamp = 90000;
  // Each record: seq (2), timestamp step (1), flags (1), payload length (1), payload.
  // A step of 255 jumps a quarter of the timestamp cycle, so frames far ahead and lists
  // spanning more than half the cycle are reachable.
  while (pos + 5 <= size) {
    const uint16_t seq = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
    timestamp += data[pos + 2] == 255 ? (1u << 30) : static_cast<uint32_t>(data[pos + 2]) * 1500u;
    const uint8_t flags = data[pos + 3];
    const size_t length = data[pos + 4];
    pos += 5;
    const size_t available = size - pos < length ? size - pos : length;
    RtpPacketHeaderInfo header;
    header.header.sequence_number = seq;
    header.header.timestamp = timestamp;
    header.header.marker = flags & 0x01;
    header.header.payload_type = (flags & 0x02) ? 123 : 96;
    header.video.is_first_packet = flags & 0x04;
    header.frame_type = available == 0 ? kEmptyFrame : ((flags & 0x08) ? kVideoFrameKey : kVideoFrameDelta);
    header.video.codec = (flags & 0x10) ? kRtpVideoH265 : ((flags & 0x20) ? kRtpVideoNone : kRtpVideoH264);
    header.video.codec_header.packetization_type = (flags & 0x40) ? kH264StapA : kH264SingleNalu;
    // The payload is copied so that reading past it is caught.
    std::vector<uint8_t> payload(data + pos, data + pos + available);
    pos += available;
    const VCMPacket packet(payload.empty() ? nullptr : payload.data(), payload.size(), header);
    bool retransmitted = false;
    jb.InsertPacket(packet, &retransmitted);
    // Whatever arrives, the held bytes and the missing set stay within their bounds.
    FUZZ_CHECK(jb.PoolBytes() <= VCMJitterBuffer::kMaxPoolBytes);
    FUZZ_CHECK(jb.MissingSequenceNumbers().size() <= 500);
    if (flags & 0x80) {
      clock.Advance(20);
      bool requestKeyFrame = false;
      jb.GetNackList(&requestKeyFrame);
    }
    uint32_t frameTimestamp = 0;
    if (jb.PeekCompleteFrame(0, &frameTimestamp) != nullptr) {
      VCMEncodedFrame* taken = jb.ExtractAndSetDecode(frameTimestamp);
      if (taken != nullptr) {
        // A handed-out frame stays inside its buffer.
        FUZZ_CHECK(taken->Length() <= taken->Size());
        (void)TouchBytes(taken->Buffer(), taken->Length());
        jb.ReleaseFrame(taken);
      }
    }
  }
  return 0;
}
