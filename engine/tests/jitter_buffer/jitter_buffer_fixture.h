#pragma once
// A running jitter buffer on a fake clock, with helpers to insert and hand out frames.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/media/base/event_wrapper.h"
#include "core/media/jitter_buffer/jitter_buffer.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "fake_clock.h"
#include "packet_maker.h"

namespace jb_test {

class JitterBufferFixture : public ::testing::Test {
 protected:
  JitterBufferFixture() : jb(&clock, std::unique_ptr<EventWrapper>(EventWrapper::Create())) { jb.Start(); }

  VCMInsertResult Insert(const PacketSpec& spec, size_t size = 20, bool* retransmitted = nullptr) {
    const OwnedPacket p = Make(spec, Payload(size, spec.type == kVideoFrameKey ? 0x65 : 0x41));
    bool r = false;
    const VCMInsertResult result = jb.InsertPacket(p.packet(), &r);
    if (retransmitted != nullptr) *retransmitted = r;
    return result;
  }
  // One complete single-packet frame.
  VCMInsertResult InsertFrame(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta) {
    return Insert({seq, ts, true, true, type});
  }
  // The timestamp of the frame handed out, or 0 when none was ready.
  uint32_t HandOut() {
    VCMEncodedFrame* frame = jb.PeekCompleteFrame(0);
    if (frame == nullptr) return 0;
    VCMEncodedFrame* taken = jb.ExtractAndSetDecode(frame->TimeStamp());
    EXPECT_EQ(frame, taken);
    const uint32_t ts = taken->TimeStamp();
    jb.ReleaseFrame(taken);
    return ts;
  }
  void NackOn(size_t maxList = 500, int maxAge = 900, int maxIncompleteMs = 2000) {
    jb.SetNackMode(kNack, -1, -1);
    jb.SetNackSettings(maxList, maxAge, maxIncompleteMs);
  }

  FakeClock clock{10000};
  VCMJitterBuffer jb;
};

}  // namespace jb_test
