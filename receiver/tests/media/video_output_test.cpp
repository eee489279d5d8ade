// The video output's pacing thread, its hand-over to the GUI thread and its stop, on a
// real Qt event loop.
#include "media/output/video_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "counting_renderer.h"
#include "media/av_sync.h"
#include "media/media_builders.h"
#include "media_test_util.h"
#include "paced_renderer.h"
#include "receiver_test_env.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace ovix_receivers::media;
using media_test::CountingRenderer;
using ovix_receivers::media::output::RenderFrame;
using ovix_receivers::media::output::VideoOutput;

namespace {

// The 384 bytes are 256 of luma and 128 of chroma, so the same buffer fits both 4:2:0 layouts used
// here: two 8x8 chroma planes for kOwnYuv420p, or one interleaved plane of 16 bytes by 8 rows for
// kOwnNv12.
Frame raw_picture(int own_format, int64_t pts, uint8_t fill = 0x33) {
  std::vector<uint8_t> bytes(16 * 16 * 3 / 2, fill);
  Frame frame;
  EXPECT_TRUE(make_raw_video_frame(VideoFormat{{own_format, kFormatKindOwn}, 16, 16}, bytes.data(),
                                   bytes.size(), pts, &frame));
  return frame;
}

// Only the frame's description is set. The pixel memory stays uninitialised, so tests that use
// this helper must not check what the picture shows.
Frame av_picture(AVPixelFormat format, int64_t pts, AVColorRange range = AVCOL_RANGE_MPEG) {
  AVFrame* av = av_frame_alloc();
  av->format = format;
  av->width = 16;
  av->height = 16;
  av->color_range = range;
  // FFmpeg sizes the planes from format, width and height, so those must be set before this call.
  // The 0 lets it choose the alignment.
  EXPECT_EQ(av_frame_get_buffer(av, 0), 0);
  Frame frame;
  frame.pts = pts;
  frame.width = 16;
  frame.height = 16;
  frame.format = {format, kFormatKindFFmpeg};
  // From here the Frame owns the AVFrame and frees it through release_av_frame, so there is no
  // av_frame_free in this function.
  frame.data.reset(av, kHandleAvFrame, release_av_frame);
  return frame;
}

// Counts the CPU time of all threads in the process, so the test thread can see whether the pacing
// thread spins.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Members are destroyed in reverse order, so the output goes before the queue and the sync object
// whose addresses it was given. Keep it last.
struct VideoOutputTest : ::testing::Test {
  // The size is left at zero, yet pictures of 16x16 and 64x64 are both drawn with this format: a
  // picture has to match in pixel format, not in size.
  VideoFormat format{{kOwnYuv420p, kFormatKindOwn}, 0, 0};
  CircularQueue<Frame> frames{16};
  AVSync sync{false};
  VideoOutput output;
};

}  // namespace

TEST(MakeRenderFrame, ClassesAndRange) {
  RenderFrame frame;
  // The helper marks the picture as limited range by default, so full range can only come from the
  // YUVJ pixel format here. The next case is the reverse: a plain YUV420P picture whose colour
  // range says full.
  EXPECT_TRUE(output::make_render_frame(av_picture(AV_PIX_FMT_YUVJ420P, 0), AV_PIX_FMT_YUV420P, &frame));
  EXPECT_EQ(frame.format, 1);
  EXPECT_TRUE(frame.full_range);
  EXPECT_TRUE(output::make_render_frame(av_picture(AV_PIX_FMT_YUV420P, 0, AVCOL_RANGE_JPEG),
                                        AV_PIX_FMT_YUVJ420P, &frame));
  EXPECT_TRUE(frame.full_range);
  // The same RenderFrame is reused and still says full range from the call before, so the false
  // below also proves that the field is written on each success.
  EXPECT_TRUE(output::make_render_frame(av_picture(AV_PIX_FMT_NV12, 0), AV_PIX_FMT_NV12, &frame));
  EXPECT_EQ(frame.format, 2);
  EXPECT_FALSE(frame.full_range);
  EXPECT_EQ(frame.strides[2], 0);
  EXPECT_FALSE(output::make_render_frame(av_picture(AV_PIX_FMT_NV12, 0), AV_PIX_FMT_YUV420P, &frame));
  // RGB24 is refused even though picture and expected format agree.
  EXPECT_FALSE(output::make_render_frame(av_picture(AV_PIX_FMT_RGB24, 0), AV_PIX_FMT_RGB24, &frame));
  EXPECT_TRUE(output::make_render_frame(raw_picture(kOwnNv12, 0), AV_PIX_FMT_NV12, &frame));
  // Interleaved chroma for 16 pixels is 8 pairs of 2 bytes, hence a stride of 16.
  EXPECT_EQ(frame.strides[1], 16);
  EXPECT_FALSE(frame.full_range);
  EXPECT_FALSE(output::make_render_frame(Frame(), AV_PIX_FMT_NV12, &frame));
}

TEST_F(VideoOutputTest, StartRefusals) {
  VideoFormat rgb{{AV_PIX_FMT_RGB24, kFormatKindFFmpeg}, 0, 0};
  EXPECT_FALSE(output.start(&rgb, &frames, &sync));
  EXPECT_FALSE(output.start(nullptr, &frames, &sync));
  // The two refused starts must leave the output able to start. The refusal after this one comes
  // from it already running.
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  EXPECT_FALSE(output.start(&format, &frames, &sync));
  output.stop();
}

TEST_F(VideoOutputTest, WithoutRendererPicturesAreReleasedThenFirstAfterAttachIsDrawn) {
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, i)), 0);
  ASSERT_TRUE(receiver_test::run_until([&] { return frames.size() == 0; }));
  // Runs any present still queued for the first five pictures while no renderer is attached, so
  // that the one counted below is the picture pushed afterwards.
  QCoreApplication::processEvents();
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, 9)), 0);
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented == 1; }));
  EXPECT_EQ(renderer.last.format, 1);
  EXPECT_EQ(renderer.last.width, 16);
  output.stop();
}

TEST_F(VideoOutputTest, MismatchedPictureIsDiscardedAndNextOneDrawn) {
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  media_test::LogCapture logs;
  ASSERT_EQ(frames.try_push(raw_picture(kOwnNv12, 1)), 0);
  // Waiting for the log line before the next push keeps the two pictures from forming a backlog,
  // where the older one could be released in favour of the newer and not be reported as a
  // mismatch.
  ASSERT_TRUE(receiver_test::run_until([&] { return logs.contains("discarded frame"); }));
  ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, 2)), 0);
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented == 1; }));
  EXPECT_EQ(logs.count("[VideoOutput] [warn] discarded frame that does not match video output format"), 1);
  output.stop();
}

TEST_F(VideoOutputTest, StopWhilePresentIsQueued) {
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_EQ(frames.try_push(av_picture(AV_PIX_FMT_YUV420P, 1)), 0);
  // The GUI thread does not run: the picture waits in the queued present.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A plain sleep loop is used because receiver_test::run_until would run the event loop and draw
  // the picture.
  while (frames.size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An empty queue only shows that the picture was taken out. This pause gives the pacing thread
  // time to queue the present.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  output.stop();
  QCoreApplication::processEvents();  // the queued slot finds the output stopped
  EXPECT_EQ(renderer.presented, 0);
}

TEST_F(VideoOutputTest, StopFromAnotherThreadWaitsForRunningPresent) {
  CountingRenderer renderer;
  // The long present gives the other thread time to call stop() while the GUI thread is still
  // inside the renderer.
  renderer.present_delay_ms = 60;
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_EQ(frames.try_push(av_picture(AV_PIX_FMT_YUV420P, 1)), 0);
  std::thread stopper([&] {
    while (!renderer.in_present) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    output.stop();  // as a cast ending on the engine's thread
    EXPECT_FALSE(renderer.in_present);
  });
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented == 1; }));
  stopper.join();
  EXPECT_EQ(renderer.presented, 1);
}

TEST_F(VideoOutputTest, HeldPictureCostsNoCpu) {
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_EQ(frames.try_push(av_picture(AV_PIX_FMT_YUV420P, 1)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The GUI thread is busy elsewhere: the pacing thread holds one picture and waits.
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double used = process_cpu_seconds() - before;
  // A spinning thread would use about 0.3 s of CPU in the 300 ms window. The limit of 0.06 s is a
  // fifth of that.
  EXPECT_LT(used, 0.06) << "a thread spins while the picture is held";
  output.stop();
  // The renderer is a local and dies before the fixture's output, so the queued call is delivered
  // while the renderer still exists.
  QCoreApplication::processEvents();
}

TEST_F(VideoOutputTest, CursorCallsReachRenderer) {
  output.hide_cursor();  // no renderer: nothing happens
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  output.set_cursor_position(4, -2);
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  output.set_cursor_image(png, sizeof(png));
  output.show_cursor();
  output.hide_cursor();
  ASSERT_EQ(renderer.positions.size(), 1u);
  EXPECT_EQ(renderer.positions[0].second, -2);
  EXPECT_EQ(renderer.image_bytes, sizeof(png));
  EXPECT_EQ(renderer.shown, 1);
  // One and not two: the hide made before the renderer was attached is not replayed to it.
  EXPECT_EQ(renderer.hidden, 1);
}

namespace {

// A raw picture carrying its push time, offered as the decoder offers: the oldest queued
// picture makes room when the queue is full.
void push_stamped(CircularQueue<Frame>& frames) {
  std::vector<uint8_t> bytes(64 * 64 * 3 / 2, 0x40);
  // The stamp must be written before the frame is built from these bytes, so that it travels
  // inside the picture.
  media_test::stamp_push_time(bytes.data(), media_test::steady_now_us());
  Frame frame;
  ASSERT_TRUE(make_raw_video_frame(VideoFormat{{kOwnYuv420p, kFormatKindOwn}, 64, 64}, bytes.data(),
                                   bytes.size(), 0, &frame));
  // This relies on a single producer. The consumer can only take pictures out, so after the pop
  // there is room for the second push, even if the consumer emptied the queue in between and the
  // pop got nothing.
  if (frames.try_push(frame) == QueueResult::full) {
    Frame oldest;
    frames.try_pop(oldest);
    frames.try_push(frame);
  }
}

// The count covers all threads since the process began, so only the difference between two
// readings means something. It grows each time a thread blocks, which exposes a thread that wakes
// on short timeouts.
long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

}  // namespace

// Pictures at 60 per second to a display that draws 60 per second; the GUI thread stalls
// 200 ms once. Pictures queued during the stall must not stay between the sender and the
// screen: within a second the latency is back under two refresh intervals.
TEST_F(VideoOutputTest, LatencyRecoversAfterStallOnPacedDisplay) {
  media_test::PacedRenderer renderer(60);
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  std::atomic<bool> feeding{true};
  // A plain integer is enough: the sender writes it, and the test reads it only after join().
  int64_t stall_at_us = 0;
  std::thread sender([&] {
    // Pictures arrive half a refresh after the display's refresh, so that neither the
    // timer's slack nor the refresh phase decides the outcome.
    const auto start = std::chrono::steady_clock::time_point(
        std::chrono::microseconds(renderer.origin_us() + renderer.period_us() * 3 / 2));
    for (int i = 0; i < 100; ++i) {
      // Deadlines are counted from the start, so a late wake-up does not shift the pictures after
      // it.
      std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * i));
      if (i == 30) {
        stall_at_us = media_test::steady_now_us();
        // A 200 ms stall spans about 12 pictures, which fit in the queue of 16. The sender's own
        // dropping of the oldest therefore does not clear them, and with input and display at the
        // same rate they would keep adding about 200 ms unless the output skips them.
        renderer.stall_next_present(200);
      }
      push_stamped(frames);
    }
    feeding = false;
  });
  receiver_test::run_until([&] { return !feeding; }, 10000);
  sender.join();
  ASSERT_TRUE(receiver_test::run_until([&] { return frames.size() == 0; }));
  output.stop();
  QCoreApplication::processEvents();

  const int64_t period = renderer.period_us();
  const auto steady = renderer.latencies_between(0, stall_at_us);
  // The stall starts near 500 ms, so this window opens near 1200 ms. Sending ends near 1650 ms,
  // which leaves about 27 pictures to measure, well above the 10 required below.
  const int64_t recovered_from = stall_at_us + 200000 + 500000;
  const auto after = renderer.latencies_between(recovered_from, recovered_from + 500000);
  ASSERT_FALSE(steady.empty());
  ASSERT_GE(after.size(), 10u);
  EXPECT_LE(media_test::percentile(steady, 0.5), 2 * period);
  EXPECT_LE(media_test::percentile(after, 0.5), 2 * period)
      << "pictures queued during the stall are still being shown in turn";
}

TEST_F(VideoOutputTest, BacklogIsSkippedToNewestAndCountedInOneLine) {
  CountingRenderer renderer;
  output.set_renderer(&renderer);
  media_test::LogCapture logs;
  // The queue is filled before start, so the pacing thread meets all six as one backlog: one is
  // drawn and five are released.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, i)), 0);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented == 1; }));
  EXPECT_EQ(frames.size(), 0u);
  // More pictures in pairs, within the same burst: every picture is shown or released.
  int pushed = 6;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, 10 + 2 * i)), 0);
    ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, 11 + 2 * i)), 0);
    pushed += 2;
    // Depending on timing, a pair yields one drawn picture or two, so only the lower bound is
    // checked: at least 2 after the first pair and 5 after the last.
    ASSERT_TRUE(receiver_test::run_until([&] { return frames.size() == 0 && renderer.presented >= 2 + i; }));
  }
  receiver_test::run_until([] { return false; }, 50);
  EXPECT_FALSE(logs.contains("released"));  // the burst has not ended yet
  output.stop();
  // Its one line comes at the end, with the count.
  const QString line =
      QStringLiteral("[VideoOutput] [info] showed the newest picture, released %1 older ones")
          .arg(pushed - renderer.presented);
  EXPECT_EQ(logs.count(line), 1) << logs.lines().join('\n').toStdString();
  EXPECT_EQ(logs.count("released"), 1);
}

TEST_F(VideoOutputTest, WithSyncOnEveryPictureIsShownInOrder) {
  // Each picture carries its number in its first luma byte; the renderer notes them as shown.
  class OrderRenderer : public CountingRenderer {
   public:
    void present(const RenderFrame& frame) override {
      {
        std::lock_guard<std::mutex> lock(order_mutex);
        shown.push_back(frame.planes[0] != nullptr ? frame.planes[0][0] : 0);
      }
      // The base call comes last because the test waits on its count: once that reaches 4, all
      // four numbers are already noted.
      CountingRenderer::present(frame);
    }
    std::mutex order_mutex;
    std::vector<int> shown;
  };
  AVSync clock{true};
  OrderRenderer renderer;
  output.set_renderer(&renderer);
  ASSERT_TRUE(output.start(&format, &frames, &clock));
  // Pushed back to back, these would be cut down to the newest with sync off. The fill values
  // start at 1, so the 0 noted for a missing plane cannot pass for a picture.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(frames.try_push(raw_picture(kOwnYuv420p, i * 1000, static_cast<uint8_t>(1 + i))), 0);
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented == 4; }));
  // The clock and renderer are locals that die before the fixture's output, so the output must be
  // stopped within the test.
  output.stop();
  std::lock_guard<std::mutex> lock(renderer.order_mutex);
  EXPECT_EQ(renderer.shown, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VideoOutputTest, IdlePacingThreadDoesNotWake) {
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const long before = voluntary_switches();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Thirty switches in 300 ms is one per 10 ms. A thread polling every millisecond would make
  // about 300, while a blocked one leaves only the test's own sleep and stray wake-ups.
  EXPECT_LT(voluntary_switches() - before, 30) << "the pacing thread polls its queue";
  output.stop();  // wakes the waiting thread at once
}
