// Playback benchmark: an H.264 stream pushed as an engine cast pushes it (one Annex-B
// access unit at a time with microsecond timestamps, in real time) through a Player in
// software decoding to a renderer that finishes one present per refresh of a 60 Hz
// display; beside it, in the same run, `ffmpeg -threads 1 -i <file> -f null -` decodes the
// same file, once flat out and once paced in real time (-re). Then the decoder alone, flat
// out, with its slice threads: on the same stream and on one encoded with 8 slices.
//
//   player_bench [--seconds N] [--fps N] [--size WxH] [--work DIR] [--player-only]
// --player-only: the player's run alone, exit status 1 if a frame was dropped (bench/player/run
// counts its instructions with callgrind). Each frame is pushed at its time or, if later, once
// the one before it was shown: under callgrind the first pictures take over a second to
// decode, and two pictures ready at once would show only the newer one (the player's rule
// without A/V sync), so the count would depend on callgrind's speed, not on the player.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/ff_video_decoder.h"
#include "media/media_builders.h"
#include "media/player.h"
#include "paced_renderer.h"
#include "tool_runner/tool_process.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace ovix_receivers::media;

namespace {

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// The stream's encode takes about a minute and each decode well under that; the limits are for a
// machine busy with other work. Its CPU counts in RUSAGE_CHILDREN once it is reaped.
constexpr std::chrono::seconds kEncodeLimit{900};
constexpr std::chrono::seconds kDecodeLimit{600};
// --player-only: how long a picture may take to be shown before the next frame is pushed anyway
// (and the run fails, a frame short).
constexpr std::chrono::milliseconds kShowLimit{30000};

int run(const std::string& command, std::chrono::seconds limit) {
  const tool_runner::ToolResult r =
      tool_runner::ToolProcess::run(tool_runner::ToolProcess::shell(command), limit);
  return r.ok() ? 0 : (r.exitCode > 0 ? r.exitCode : -1);
}

std::vector<std::vector<uint8_t>> read_access_units(const std::string& path) {
  std::vector<std::vector<uint8_t>> units;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return units;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    units.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return units;
}

std::string encode(const std::string& work, const std::string& size, int fps, int seconds,
                   const std::string& extra, const std::string& tag) {
  const std::string stream =
      work + "/bench_" + size + "_" + std::to_string(fps) + "_" + std::to_string(seconds) + tag + ".h264";
  if (access(stream.c_str(), R_OK) == 0) return stream;
  std::printf("encoding %d s of %s at %d fps with libx264%s ...\n", seconds, size.c_str(), fps, tag.c_str());
  const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" + size +
                              ":rate=" + std::to_string(fps) + " -t " + std::to_string(seconds) +
                              " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " +
                              std::to_string(fps * 2) + " " + extra + " -f h264 '" + stream + "'";
  return run(command, kEncodeLimit) == 0 ? stream : std::string();
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The decoder alone, flat out: every unit queued, every picture taken; fps and CPU.
void decode_flat_out(const char* what, const std::vector<std::vector<uint8_t>>& units) {
  auto packets = std::make_shared<CircularQueue<Packet>>(units.size() + 1);
  auto frames = std::make_shared<CircularQueue<Frame>>(units.size() + 1);
  for (size_t i = 0; i < units.size(); ++i) {
    Packet packet;
    make_packet_from_data(units[i].data(), units[i].size(), static_cast<int64_t>(i) * 16667, &packet);
    packets->try_push(packet);
  }
  VideoFormat format;
  FFVideoDecoder decoder;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const double wall_before = wall_seconds();
  decoder.open(codec, &format, nullptr, kDecoderModeSoftware, packets, frames);
  size_t taken = 0;
  Frame frame;
  while (taken < units.size() && frames->pop_for(frame, 5000) == QueueResult::ok) {
    frame = Frame();
    ++taken;
  }
  const double wall = wall_seconds() - wall_before;
  const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  const int threads = decoder.decoding_threads();
  packets->stop();
  frames->stop();
  decoder.close();
  std::printf("decoder flat out, %s, %d slice threads: %zu pictures, %.0f fps, CPU %.2f s\n", what, threads,
              taken, wall > 0 ? taken / wall : 0.0, cpu);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int fps = 60;
  std::string size = "1920x1080";
  std::string work = "/tmp/ovix-player-bench";
  bool player_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--player-only")) {
      player_only = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--fps"))
      fps = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--size"))
      size = argv[i + 1];
    else if (!std::strcmp(argv[i], "--work"))
      work = argv[i + 1];
    else
      continue;
    ++i;
  }
  QDir().mkpath(QString::fromStdString(work + "/config"));
  // Settings of the bench stay out of the real home.
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("OVIX_RECEIVERS_LOG_LEVEL", "warn", 1);
  QCoreApplication app(argc, argv);

  const std::string stream = encode(work, size, fps, seconds, "", "");
  const std::string sliced =
      player_only ? std::string("-") : encode(work, size, fps, seconds, "-x264-params slices=8", "_8slices");
  if (stream.empty() || sliced.empty()) {
    std::fprintf(stderr, "ffmpeg could not encode the stream\n");
    return 1;
  }
  const auto units = read_access_units(stream);
  if (units.empty()) {
    std::fprintf(stderr, "no access units in %s\n", stream.c_str());
    return 1;
  }

  double ffmpeg_cpu = 0;
  double ffmpeg_paced_cpu = 0;
  if (!player_only) {
    // The reference: the ffmpeg CLI decoding the same stream on one thread.
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    if (run("ffmpeg -nostdin -loglevel error -threads 1 -i '" + stream + "' -f null -", kDecodeLimit) != 0) {
      std::fprintf(stderr, "ffmpeg could not decode the stream\n");
      return 1;
    }
    ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    // The same decode paced at the stream's rate, as a cast arrives: work that wakes once a
    // frame runs on colder caches than a decoder running flat out.
    const double paced_before = cpu_seconds(RUSAGE_CHILDREN);
    if (run("ffmpeg -nostdin -loglevel error -re -threads 1 -i '" + stream + "' -f null -", kDecodeLimit) !=
        0) {
      std::fprintf(stderr, "ffmpeg could not decode the stream in real time\n");
      return 1;
    }
    ffmpeg_paced_cpu = cpu_seconds(RUSAGE_CHILDREN) - paced_before;
  }

  PlayerParams params;
  params.id = 1;
  params.av_sync_enabled = false;
  params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
  Player player(std::move(params));
  if (!player.init()) {
    std::fprintf(stderr, "player init failed\n");
    return 1;
  }
  media_test::PacedRenderer renderer(60);
  player.set_renderer(&renderer);

  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  std::atomic<bool> pushing{true};
  std::atomic<int> refused{0};
  const int64_t step_us = 1000000 / fps;
  std::thread engine([&] {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < units.size(); ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(step_us * i));
      if (player_only) renderer.wait_presented(i, kShowLimit);
      const int64_t pts = static_cast<int64_t>(i) * step_us;
      if (player.push_video_data(units[i].data(), units[i].size(), pts) == 0) ++refused;
    }
    pushing = false;
  });
  // The GUI thread: presents what the pacing thread hands over.
  // A slow timer only wakes the loop to see the end; presents arrive as queued events.
  QTimer wake;
  wake.start(50);
  while (pushing) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const auto now = std::chrono::steady_clock::now();
  const auto settle = now + std::chrono::milliseconds(500);
  const auto last_shown = now + kShowLimit;
  while (std::chrono::steady_clock::now() < settle ||
         (player_only && renderer.samples().size() < units.size() &&
          std::chrono::steady_clock::now() < last_shown)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  wake.stop();
  engine.join();
  const double player_cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  player.close();

  const int pushed = static_cast<int>(units.size());
  const int presented = static_cast<int>(renderer.samples().size());
  std::printf("stream: %s, %d frames, %d s at %d fps\n", size.c_str(), pushed, seconds, fps);
  std::printf("player (renderer at 60 Hz): presented %d, dropped %d (refused pushes %d), CPU %.2f s\n",
              presented, pushed - presented, refused.load(), player_cpu);
  if (player_only) return presented == pushed ? 0 : 1;
  std::printf("ffmpeg -threads 1 -f null: CPU %.2f s\n", ffmpeg_cpu);
  std::printf("ffmpeg -re -threads 1 -f null (paced in real time): CPU %.2f s\n", ffmpeg_paced_cpu);
  std::printf(
      "ratio player/ffmpeg CPU: %.2f (aim <= 1.10, no frame dropped); "
      "player/paced ffmpeg: %.2f\n",
      ffmpeg_cpu > 0 ? player_cpu / ffmpeg_cpu : 0.0,
      ffmpeg_paced_cpu > 0 ? player_cpu / ffmpeg_paced_cpu : 0.0);

  decode_flat_out("this stream", units);
  decode_flat_out("8 slices a picture", read_access_units(sliced));
  const double sliced_before = cpu_seconds(RUSAGE_CHILDREN);
  const double sliced_wall = wall_seconds();
  run("ffmpeg -nostdin -loglevel error -threads 1 -i '" + sliced + "' -f null -", kDecodeLimit);
  std::printf("ffmpeg -threads 1 -f null, 8 slices a picture: %.0f fps, CPU %.2f s\n",
              units.size() / (wall_seconds() - sliced_wall), cpu_seconds(RUSAGE_CHILDREN) - sliced_before);
  return 0;
}
