// Presentation latency: decoded 1280x720 pictures pushed at 60 per second into a player's
// 16-slot frame queue the way the decoder offers them (the oldest makes room), through the
// real VideoOutput to a renderer that finishes each present on the next refresh of a 60 Hz
// or 50 Hz display. Measured from the push of a picture to the end of its present.
//
//   presentation_latency_bench [--seconds N]
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "media/av_sync.h"
#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_builders.h"
#include "media/output/video_output.h"
#include "paced_renderer.h"

using namespace ovix_receivers::media;
using media_test::PacedRenderer;
using media_test::percentile;
using media_test::steady_now_us;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 60;

// A stall_ms of 0 means no stall, and it also selects which aims main checks for the run.
struct Run {
  const char* name;
  double refresh_hz;
  int stall_ms;  // the GUI thread blocks this long once, in the middle of the run
};

// Which lists are filled depends on the run: without a stall, first_s and later stay empty and
// steady covers everything. Latencies are in microseconds.
struct Result {
  int64_t period_us;
  std::vector<int64_t> steady;   // before the stall (the whole run without one)
  std::vector<int64_t> first_s;  // the first second after the stall
  std::vector<int64_t> later;    // from one second after the stall on
  std::vector<int64_t> head;     // first 2 s (growth check)
  std::vector<int64_t> tail;     // last 2 s
  int pushed = 0;
  int presented = 0;
  double recovered_ms = -1;  // stall end to the first of 10 presents in a row under 2 intervals
};

// Each picture gets its own copy of the bytes because the push time is stamped into the pixel data
// itself. The stamp is taken before the frame is built, so building it counts towards the latency.
void offer(CircularQueue<Frame>& frames, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy = bytes;
  media_test::stamp_push_time(copy.data(), steady_now_us());
  Frame frame;
  make_raw_video_frame(VideoFormat{{kOwnYuv420p, kFormatKindOwn}, kWidth, kHeight}, copy.data(), copy.size(),
                       0, &frame);
  // Only a full queue costs a picture: the oldest is popped into a local and dropped, then the new
  // one is offered again. Dropped pictures are why presented can end below pushed.
  if (frames.try_push(frame) == QueueResult::full) {
    Frame oldest;
    frames.try_pop(oldest);
    frames.try_push(frame);
  }
}

Result measure(const Run& run, int seconds) {
  VideoFormat format{{kOwnYuv420p, kFormatKindOwn}, kWidth, kHeight};
  CircularQueue<Frame> frames(16);
  AVSync sync(false);
  output::VideoOutput video;
  PacedRenderer renderer(run.refresh_hz);
  video.set_renderer(&renderer);
  video.start(&format, &frames, &sync);

  // Planar 4:2:0 needs one and a half bytes per pixel, here 1280 * 720 * 3 / 2 = 1,382,400 bytes.
  const std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2, 0x60);
  const int total = seconds * kFps;
  // In a 10 s run total is 600, so the stall is armed at picture 300, 5 s in. The value -1 matches
  // no picture index.
  const int stall_at = run.stall_ms > 0 ? total / 2 : -1;
  std::atomic<bool> feeding{true};
  std::atomic<int64_t> stall_end_us{0};
  const int64_t start_us = steady_now_us();
  std::thread decoder([&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
      // Due times are computed from the start, not from the previous picture, so a late wake-up or
      // rounding does not add up: picture 1 is due at 16,666 us and picture 60 at exactly 1 s.
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFps));
      if (i == stall_at) {
        renderer.stall_next_present(run.stall_ms);
        // The end of the stall is reckoned from the moment it is armed, not from the present that
        // blocks. The windows below all build on this value.
        stall_end_us = steady_now_us() + run.stall_ms * 1000LL;
      }
      offer(frames, picture);
    }
    feeding = false;
  });
  while (feeding) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  decoder.join();
  // Events go on being handled for 200 ms so that pictures still queued after the last push can be
  // presented and sampled.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  frames.stop();
  video.stop();
  QCoreApplication::processEvents();

  Result r;
  r.period_us = renderer.period_us();
  r.pushed = total;
  const auto samples = renderer.samples();
  r.presented = static_cast<int>(samples.size());
  const int64_t end_us = steady_now_us();
  if (stall_at >= 0) {
    const int64_t stall_end = stall_end_us;
    const int64_t stall_begin = stall_end - run.stall_ms * 1000LL;
    r.steady = renderer.latencies_between(start_us, stall_begin);
    r.first_s = renderer.latencies_between(stall_end, stall_end + 1000000);
    r.later = renderer.latencies_between(stall_end + 1000000, end_us);
    int in_row = 0;
    for (const auto& s : samples) {
      if (s.presented_us < stall_end) continue;
      // One slow present sets the count back to zero. At 60 Hz the limit is about 33.3 ms.
      in_row = s.latency_us <= 2 * r.period_us ? in_row + 1 : 0;
      // The time is taken at the start of each streak, so a broken streak is overwritten by the
      // next. After three fast presents, a slow one and ten fast ones, it is that of the fifth
      // present.
      if (in_row == 1) r.recovered_ms = (s.presented_us - stall_end) / 1000.0;
      if (in_row == 10) break;
    }
    // A streak still shorter than ten when the samples run out does not count as recovery.
    if (in_row < 10) r.recovered_ms = -1;
  } else {
    r.steady = renderer.latencies_between(start_us, end_us);
  }
  r.head = renderer.latencies_between(start_us, start_us + 2000000);
  // The window stops 200 ms before the end to leave out the settling time, when nothing is pushed
  // any more.
  r.tail = renderer.latencies_between(end_us - 2200000, end_us - 200000);
  return r;
}

void print_line(const char* what, const std::vector<int64_t>& v) {
  std::printf("  %-34s p50 %6.1f ms  p99 %6.1f ms  (%zu presents)\n", what, percentile(v, 0.5) / 1000.0,
              percentile(v, 0.99) / 1000.0, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  // Options are read as name and value pairs; an unknown pair is skipped, and so is a last name
  // without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
  }
  // The final 1 replaces whatever the calling shell has set, so the run does not depend on its
  // environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("OVIX_RECEIVERS_LOG_LEVEL", "warn", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/ovix-presentation-bench/config", 1);
  setenv("XDG_DATA_HOME", "/tmp/ovix-presentation-bench/data", 1);
  QCoreApplication app(argc, argv);

  bool all_met = true;
  const Run runs[] = {{"60 fps on a 60 Hz display, 200 ms stall", 60, 200},
                      {"60 fps on a 50 Hz display", 50, 0}};
  for (const Run& run : runs) {
    const Result r = measure(run, seconds);
    const double bound_ms = 2 * r.period_us / 1000.0;
    std::printf("%s: %d pushed, %d presented, %d s\n", run.name, r.pushed, r.presented, seconds);
    if (run.stall_ms > 0) {
      print_line("steady (before the stall)", r.steady);
      print_line("first second after the stall", r.first_s);
      print_line("from 1 s after the stall", r.later);
      const bool steady_met = percentile(r.steady, 0.99) <= 2 * r.period_us;
      // Recovery needs both a streak that began within a second and a low p99 from then on, so a
      // relapse later in the run fails it.
      const bool recovered =
          r.recovered_ms >= 0 && r.recovered_ms <= 1000 && percentile(r.later, 0.99) <= 2 * r.period_us;
      if (r.recovered_ms >= 0) {
        std::printf("  back under %.1f ms %.0f ms after the stall ended\n", bound_ms, r.recovered_ms);
      } else {
        std::printf("  never back under %.1f ms after the stall\n", bound_ms);
      }
      std::printf("  aims: steady p99 <= %.1f ms: %s; back under it within 1 s: %s\n", bound_ms,
                  steady_met ? "met" : "NOT met", recovered ? "met" : "NOT met");
      all_met = all_met && steady_met && recovered;
    } else {
      print_line("whole run", r.steady);
      print_line("first 2 s", r.head);
      print_line("last 2 s", r.tail);
      // At 50 Hz ten pictures a second are surplus, enough to fill 16 slots in 1.6 s and add some
      // 320 ms of waiting. With a head p99 of 25 ms the tail may reach 40 ms: one refresh more
      // would allow 45, but two refreshes cap it.
      const bool no_growth = percentile(r.tail, 0.99) <= percentile(r.head, 0.99) + r.period_us &&
                             percentile(r.tail, 0.99) <= 2 * r.period_us;
      std::printf("  aim: no growth (last 2 s p99 within one refresh of the first 2 s, <= %.1f ms): %s\n",
                  bound_ms, no_growth ? "met" : "NOT met");
      all_met = all_met && no_growth;
    }
  }
  return all_met ? 0 : 1;
}
