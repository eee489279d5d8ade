// Playback benchmark: an H.264 stream pushed as an engine cast pushes it (one Annex-B
// access unit at a time with microsecond timestamps, in real time) through a Player in
// software decoding to a renderer that counts pictures; beside it, in the same run,
// `ffmpeg -threads 1 -i <file> -f null -` decodes the same file, once flat out and once
// paced in real time (-re).
//
//   player_bench [--seconds N] [--fps N] [--size WxH] [--work DIR]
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "media/output/i_video_rander.h"
#include "media/player.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace ovix_receivers::media;

namespace {

struct CountingRenderer : output::IVideoRander {
    void present(const output::RenderFrame& frame) override {
        if (frame.planes[0]) checksum += frame.planes[0][0];
        ++presented;
    }
    void set_cursor_position(int16_t, int16_t) override {}
    void set_cursor_image(const void*, size_t) override {}
    void show_cursor() override {}
    void hide_cursor() override {}
    std::atomic<int> presented{0};
    unsigned checksum = 0;
};

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    int fps = 60;
    std::string size = "1920x1080";
    std::string work = "/tmp/ovix-player-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--fps")) fps = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--size")) size = argv[i + 1];
        else if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
    }
    QDir().mkpath(QString::fromStdString(work + "/config"));
    // Settings of the bench stay out of the real home.
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("OVIX_RECEIVERS_LOG_LEVEL", "warn", 1);
    QCoreApplication app(argc, argv);

    const std::string stream = work + "/bench_" + size + "_" + std::to_string(fps) + "_" +
                               std::to_string(seconds) + ".h264";
    if (access(stream.c_str(), R_OK) != 0) {
        std::printf("encoding %d s of %s at %d fps with libx264 ...\n", seconds, size.c_str(), fps);
        const std::string encode = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" +
                                   size + ":rate=" + std::to_string(fps) + " -t " +
                                   std::to_string(seconds) +
                                   " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " +
                                   std::to_string(fps * 2) + " -f h264 '" + stream + "'";
        if (run(encode) != 0) {
            std::fprintf(stderr, "ffmpeg could not encode the stream\n");
            return 1;
        }
    }
    const auto units = read_access_units(stream);
    if (units.empty()) {
        std::fprintf(stderr, "no access units in %s\n", stream.c_str());
        return 1;
    }

    // The reference: the ffmpeg CLI decoding the same stream on one thread.
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    if (run("ffmpeg -nostdin -loglevel error -threads 1 -i '" + stream + "' -f null -") != 0) {
        std::fprintf(stderr, "ffmpeg could not decode the stream\n");
        return 1;
    }
    const double ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    // The same decode paced at the stream's rate, as a cast arrives: work that wakes once a
    // frame runs on colder caches than a decoder running flat out.
    const double paced_before = cpu_seconds(RUSAGE_CHILDREN);
    if (run("ffmpeg -nostdin -loglevel error -re -threads 1 -i '" + stream + "' -f null -") != 0) {
        std::fprintf(stderr, "ffmpeg could not decode the stream in real time\n");
        return 1;
    }
    const double ffmpeg_paced_cpu = cpu_seconds(RUSAGE_CHILDREN) - paced_before;

    PlayerParams params;
    params.id = 1;
    params.av_sync_enabled = false;
    params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
    Player player(std::move(params));
    if (!player.init()) {
        std::fprintf(stderr, "player init failed\n");
        return 1;
    }
    CountingRenderer renderer;
    player.set_renderer(&renderer);

    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    std::atomic<bool> pushing{true};
    std::atomic<int> refused{0};
    const int64_t step_us = 1000000 / fps;
    std::thread engine([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < units.size(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(step_us * i));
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
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    wake.stop();
    engine.join();
    const double player_cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    player.close();

    const int pushed = static_cast<int>(units.size());
    const int presented = renderer.presented;
    std::printf("stream: %s, %d frames, %d s at %d fps\n", size.c_str(), pushed, seconds, fps);
    std::printf("player: presented %d, dropped %d (refused pushes %d), CPU %.2f s\n", presented,
                pushed - presented, refused.load(), player_cpu);
    std::printf("ffmpeg -threads 1 -f null: CPU %.2f s\n", ffmpeg_cpu);
    std::printf("ffmpeg -re -threads 1 -f null (paced in real time): CPU %.2f s\n",
                ffmpeg_paced_cpu);
    std::printf("ratio player/ffmpeg CPU: %.2f (aim <= 1.10, no frame dropped); "
                "player/paced ffmpeg: %.2f\n",
                ffmpeg_cpu > 0 ? player_cpu / ffmpeg_cpu : 0.0,
                ffmpeg_paced_cpu > 0 ? player_cpu / ffmpeg_paced_cpu : 0.0);
    return 0;
}
