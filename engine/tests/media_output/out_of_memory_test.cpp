// Frames that cannot be allocated on "cm.iothread" are refused with one line; nothing throws.
// Its test runs with single allocations capped at 16 MiB and malloc returning null beyond that.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "../support/log_capture.h"
#include "core/media/common/media_timer_scheduler.h"
#include "core/media/common/mppc_client_session_jitter_buf.h"
#include "core/media/common/render_filter.h"
#include "media_output_fakes.h"

using namespace media_output_test;

namespace {

constexpr size_t kHuge = 20u << 20;

// A frame the test holds outside the heap, so only the code under test meets the limit.
class HugeFrame {
 public:
  HugeFrame()
      : bytes_(static_cast<uint8_t*>(
            ::mmap(nullptr, kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~HugeFrame() { ::munmap(bytes_, kHuge); }
  HugeFrame(const HugeFrame&) = delete;
  HugeFrame& operator=(const HugeFrame&) = delete;
  uint8_t* data() { return bytes_; }

 private:
  uint8_t* bytes_;
};

class TimerlessScheduler : public MediaTimerScheduler {
 public:
  int scheduleTimer(ACE_Event_Handler*, const void*, const ACE_Time_Value&, bool) override { return 1; }
  int cancelTimer(int) override { return 1; }
};

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* probe = std::malloc(kHuge);
    if (probe != nullptr) {
      std::free(probe);
      GTEST_SKIP() << "no allocation limit in this build";
    }
    test_support::LogCapture::instance().clear();
  }
  size_t errorsWith(const char* text) const {
    return test_support::LogCapture::instance().find(2, text).size();
  }
  HugeFrame huge_;
};

TEST_F(OutOfMemoryTest, PlayOutBufferRefusesTheFrame) {
  TestSession session;
  RecordingFilter sink;
  TimerlessScheduler scheduler;
  MPPCClientSessionJitterBuf buf(&session, 1000000, scheduler, [] { return uint64_t{1000}; });
  buf.setSink(0, 0, &sink);
  buf.start();
  buf.setPlayerMode(2);
  const uint8_t small[4] = {1, 2, 3, 4};
  buf.input(0, small, sizeof(small), 0);
  EXPECT_NO_THROW(buf.input(0, huge_.data(), static_cast<uint32_t>(kHuge), 3000));
  buf.input(0, small, sizeof(small), 6000);
  EXPECT_EQ(buf.queuedVideo(), 2u);
  EXPECT_EQ(errorsWith("not allocated, refused"), 1u);
}

TEST_F(OutOfMemoryTest, RenderFilterRefusesThePictureAndGoesOn) {
  RecordingChannel channel;
  TestSession session(&channel);
  RenderFilter filter(&session);
  filter.SetSupportMbNaul(0);
  // One slice with first_mb_in_slice 40, too large for the slice buffer to grow to.
  const uint8_t slice40[] = {0, 0, 0, 1, 0x41, 0x05, 0x20, 0x04, 0x55};
  std::memcpy(huge_.data(), slice40, sizeof(slice40));
  EXPECT_NO_THROW(filter.input(0, huge_.data(), static_cast<uint32_t>(kHuge), 1000));
  EXPECT_EQ(errorsWith("not allocated, picture of"), 1u);
  const uint8_t next[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0x44,
                          0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x04, 0x55};
  filter.input(0, next, sizeof(next), 2000);
  filter.input(0, next, sizeof(next), 3000);
  ASSERT_FALSE(channel.units.empty());
  EXPECT_EQ(channel.units.front().timestamp, 2000u);
}

}  // namespace
