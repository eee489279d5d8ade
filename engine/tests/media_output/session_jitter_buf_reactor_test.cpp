// The play-out buffer on a real reactor thread: its 20 ms timer drains the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/media/common/media_timer_scheduler.h"
#include "core/media/common/mppc_client_session_jitter_buf.h"
#include "framework/function_event.h"
#include "framework/io_thread.h"
#include "media_output_fakes.h"

using namespace media_output_test;

namespace {

// Runs the play-out buffer against a live reactor thread and checks that its own timer hands on
// queued audio at the right positions. The buffer is built, fed and destroyed on that thread
// through posted functions, so these calls do not overlap its timer callbacks. Meanwhile the test
// thread only polls the sink, under the sink's mutex, until three frames are out. Steps of 1024
// ticks at 48 kHz give 0, 21333 and 42666 µs.
constexpr uint32_t kAudioStep = 1024;

class ReactorScheduler : public MediaTimerScheduler {
 public:
  explicit ReactorScheduler(cm::ReactorThread& t) : thread_(t) {}
  int scheduleTimer(ACE_Event_Handler* h, const void* a, const ACE_Time_Value& d, bool r) override {
    return thread_.scheduleTimer(h, a, d, r);
  }
  int cancelTimer(int id) override { return thread_.cancelTimer(id); }

 private:
  cm::ReactorThread& thread_;
};

class LockedSink : public IFilter {
 public:
  int setSink(int, int, IFilter*) override { return 0; }
  int input(int, const uint8_t*, uint32_t, uint64_t ts) override {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(ts);
    return 0;
  }
  void* query() override { return nullptr; }
  std::mutex mutex;
  std::vector<uint64_t> times;
};

// The promise turns the posted event into a call that waits: the caller goes on once fn has
// finished on the reactor thread, and a wait of more than five seconds fails the test.
void runOn(cm::ReactorThread& thread, const std::function<void()>& fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  ASSERT_EQ(thread.postEvent(new cm::FunctionEvent([&] {
    fn();
    done.set_value();
  })),
            0);
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(SessionJitterBufReactor, TwentyMillisecondTimerReleasesQueuedAudio) {
  cm::IOThread thread("cm.iothread");
  ASSERT_EQ(thread.start(true), 0);
  ReactorScheduler scheduler(thread);
  TestSession session;
  LockedSink sink;
  std::unique_ptr<MPPCClientSessionJitterBuf> buf;
  runOn(thread, [&] {
    buf.reset(new MPPCClientSessionJitterBuf(&session, 1000000, scheduler, platform::systemTickSource()));
    buf->setSink(0, 0, &sink);
    buf->start();
    buf->setPlayerMode(1);
    const uint8_t b[2] = {1, 2};
    for (uint32_t i = 0; i < 3; ++i) buf->input(1, b, 2, i * kAudioStep);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      // The lock's scope ends before the sleep, so input() can record a timestamp between two
      // polls.
      std::lock_guard<std::mutex> lock(sink.mutex);
      if (sink.times.size() == 3) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Done on the reactor thread while it still runs, so no timer callback can be halfway through
  // the buffer.
  runOn(thread, [&] { buf.reset(); });
  thread.stop();
  thread.join();
  EXPECT_EQ(sink.times, (std::vector<uint64_t>{0, 21333, 42666}));
}

}  // namespace
