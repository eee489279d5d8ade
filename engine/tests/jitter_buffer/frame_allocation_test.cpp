// A frame whose buffer cannot be allocated on "cm.iothread" is refused with one line; nothing
// throws and the next frame goes through. Single allocations above 1 MiB fail while the test runs.
#include <gtest/gtest.h>

#include "../support/allocation_counter.h"
#include "../support/log_capture.h"
#include "jitter_buffer_fixture.h"

using namespace jb_test;

namespace {

constexpr size_t kLimit = 1u << 20;

class FrameAllocationTest : public JitterBufferFixture {
 protected:
  void SetUp() override { test_support::LogCapture::instance().clear(); }
  test_support::AllocationCap cap_{kLimit};
};

TEST_F(FrameAllocationTest, FrameBeyondTheMemoryAtHandIsRefusedAndTheNextOneGoesThrough) {
  // A key frame of 900 packets of 1400 bytes: its buffer outgrows the limit on the way.
  constexpr uint16_t kPackets = 900;
  int refused = 0;
  for (uint16_t seq = 1; seq <= kPackets; ++seq) {
    VCMInsertResult result = kNoError;
    EXPECT_NO_THROW(result = Insert({seq, 3000, seq == 1, seq == kPackets, kVideoFrameKey}, 1400));
    refused += result == kSizeError;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(
      test_support::LogCapture::instance().find(2, "not allocated, frame of timestamp 3000 refused").size(),
      1u);
  EXPECT_EQ(HandOut(), 0u);
  ASSERT_EQ(InsertFrame(kPackets + 1, 6000, kVideoFrameKey), kCompleteSession);
  EXPECT_EQ(HandOut(), 6000u);
}

}  // namespace
