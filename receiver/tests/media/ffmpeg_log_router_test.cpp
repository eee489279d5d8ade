// FFmpeg's own log lines in the program's logger: levels, categories, joined fragments,
// counted repeats, the budget and the counts a closing player writes.
#include "media/ffmpeg_log_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/player.h"
#include "media_test_util.h"
#include "receiver_test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace ovix_receivers::media;

namespace {

struct FFmpegLogRouterTest : ::testing::Test {
  void SetUp() override {
    FFmpegLogRouter::install();
    FFmpegLogRouter::reset();
    FFmpegLogRouter::set_clock([this] { return now_ms.load(); });
    video = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    audio = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC));
  }
  void TearDown() override {
    FFmpegLogRouter::set_clock({});
    FFmpegLogRouter::reset();
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
  }
  std::atomic<int64_t> now_ms{5000};
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
};

// The key frame of a short H.264 stream without the SPS and PPS before it: the decoder
// refuses it with the same lines each time.
std::vector<uint8_t> idr_slice_alone() {
  const std::string path = media_test::make_media(
      "log_router.h264",
      "-f lavfi -i testsrc=size=160x120:rate=30 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -f h264");
  const auto packets = media_test::read_packets(path, false, nullptr);
  if (packets.empty()) return {};
  const std::vector<uint8_t>& unit = packets[0].bytes;
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 5) {
      return std::vector<uint8_t>(unit.begin() + static_cast<std::ptrdiff_t>(i), unit.end());
    }
  }
  return {};
}

}  // namespace

TEST_F(FFmpegLogRouterTest, LevelsAndCategories) {
  const struct {
    int av_level;
    int level;
  } levels[] = {{AV_LOG_PANIC, 5}, {AV_LOG_FATAL, 5},    {AV_LOG_ERROR, 4},  {AV_LOG_WARNING, 3},
                {AV_LOG_INFO, -1}, {AV_LOG_VERBOSE, -1}, {AV_LOG_DEBUG, -1}, {AV_LOG_TRACE, -1}};
  for (const auto& l : levels) EXPECT_EQ(FFmpegLogRouter::map_level(l.av_level), l.level) << l.av_level;

  media_test::LogCapture logs;
  av_log(video, AV_LOG_ERROR, "broken slice %d\n", 7);
  av_log(audio, AV_LOG_WARNING, "odd block\n");
  av_log(nullptr, AV_LOG_ERROR, "no context\n");
  av_log(video, AV_LOG_INFO, "not carried\n");
  EXPECT_EQ(logs.count("[FFVideoDecoder] [error] h264: broken slice 7"), 1);
  EXPECT_EQ(logs.count("[FFAudioDecoder] [warn] aac: odd block"), 1);
  EXPECT_EQ(logs.count("[FFmpeg] [error] no context"), 1);
  EXPECT_FALSE(logs.contains("not carried"));
}

TEST_F(FFmpegLogRouterTest, BudgetPerCategoryAndSecond) {
  media_test::LogCapture logs;
  for (int i = 0; i < 25; ++i) av_log(video, AV_LOG_ERROR, "bad packet %d\n", i);
  av_log(audio, AV_LOG_ERROR, "audio still heard\n");
  EXPECT_EQ(logs.count("h264: bad packet"), FFmpegLogRouter::kLinesPerSecond);
  EXPECT_TRUE(logs.contains("aac: audio still heard"));
  now_ms += 999;
  av_log(video, AV_LOG_ERROR, "bad packet late\n");
  EXPECT_FALSE(logs.contains("bad packet late"));
  now_ms += 1;
  av_log(video, AV_LOG_ERROR, "bad packet next second\n");
  EXPECT_EQ(logs.count("[FFVideoDecoder] [warn] 16 more FFmpeg messages were left out"), 1);
  EXPECT_TRUE(logs.contains("h264: bad packet next second"));
  // What is left out when the lines stop is told when their player closes.
  for (int i = 0; i < 12; ++i) av_log(video, AV_LOG_ERROR, "last packets %d\n", i);
  EXPECT_EQ(logs.count("h264: last packets"), FFmpegLogRouter::kLinesPerSecond - 1);
  FFmpegLogRouter::flush();
  EXPECT_EQ(logs.count("[FFVideoDecoder] [warn] 3 more FFmpeg messages were left out"), 1);
}

// FFmpeg writes many lines in pieces; each piece is no line of its own.
TEST_F(FFmpegLogRouterTest, FragmentsAreJoinedIntoTheirLine) {
  media_test::LogCapture logs;
  av_log(video, AV_LOG_ERROR, "first half, ");
  av_log(video, AV_LOG_ERROR, "second half\n");
  av_log(video, AV_LOG_WARNING, "one\ntwo ");
  av_log(video, AV_LOG_ERROR, "and three\n");
  av_log(audio, AV_LOG_WARNING, "%s", std::string(3000, 'x').c_str());  // no newline ever
  EXPECT_EQ(logs.count("[FFVideoDecoder] [error] h264: first half, second half"), 1);
  EXPECT_EQ(logs.count("[FFVideoDecoder] [warn] h264: one"), 1);
  // The most severe piece gives the line its level.
  EXPECT_EQ(logs.count("[FFVideoDecoder] [error] h264: two and three"), 1);
  EXPECT_EQ(logs.count("h264: "), 3);
  EXPECT_EQ(logs.count("[FFAudioDecoder] [warn] aac: " + QString(1024, 'x')), 1);
}

// A line that keeps coming costs no slot of the budget: it is written once, and its
// repeats are reported every 30 s as one line.
TEST_F(FFmpegLogRouterTest, RepeatsAreCountedIntoOneLine) {
  media_test::LogCapture logs;
  for (int i = 0; i < 25; ++i) av_log(video, AV_LOG_ERROR, "bad packet\n");
  for (int i = 0; i < 9; ++i) av_log(video, AV_LOG_ERROR, "other %d\n", i);
  EXPECT_EQ(logs.count("h264: bad packet"), 1);
  EXPECT_EQ(logs.count("h264: other"), 9);
  EXPECT_FALSE(logs.contains("left out"));
  now_ms += 29999;
  av_log(video, AV_LOG_ERROR, "bad packet\n");
  EXPECT_EQ(logs.count("h264: bad packet"), 1);
  now_ms += 1;
  av_log(video, AV_LOG_ERROR, "bad packet\n");
  EXPECT_EQ(logs.count("[FFVideoDecoder] [error] h264: bad packet (repeated 25 times)"), 1);
  // Counted anew; a line that did not come again is forgotten, so it is written anew.
  av_log(video, AV_LOG_ERROR, "other 0\n");
  EXPECT_EQ(logs.count("h264: other 0"), 2);
  now_ms += 30000;
  av_log(video, AV_LOG_ERROR, "other 1\n");
  EXPECT_EQ(logs.count("[FFVideoDecoder] [error] h264: bad packet (repeated 1 times)"), 1);
  EXPECT_EQ(logs.count("h264: other 1"), 2);
  EXPECT_EQ(logs.count("(repeated"), 2);
}

// An AAC-LD decoder fed AAC-LC refuses every packet with the same two lines, ten packets a
// second: a minute of it costs six lines.
TEST_F(FFmpegLogRouterTest, ARepeatedFaultCostsAFewLinesAMinute) {
  media_test::LogCapture logs;
  for (int step = 0; step <= 600; ++step) {
    av_log(audio, AV_LOG_ERROR, "Reserved bit set.\n");
    av_log(audio, AV_LOG_ERROR,
           "AAC LD is only defined for ONLY_LONG_SEQUENCE but window sequence %d found.\n", 3);
    now_ms += 100;
  }
  EXPECT_EQ(logs.count("aac: "), 6);
  EXPECT_EQ(logs.count("aac: Reserved bit set. (repeated 299 times)"), 1);
  EXPECT_EQ(logs.count("aac: Reserved bit set. (repeated 300 times)"), 1);
  EXPECT_FALSE(logs.contains("left out"));
}

// FFmpeg's threads write at once: each thread's pieces join into its own lines.
TEST_F(FFmpegLogRouterTest, ThreadsJoinTheirOwnFragments) {
  media_test::LogCapture logs;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        av_log(video, AV_LOG_ERROR, "thread %d: first half, ", t);
        av_log(video, AV_LOG_ERROR, "second half\n");
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(logs.count(QStringLiteral("h264: thread %1: first half, second half").arg(t)), 1) << t;
  }
  EXPECT_EQ(logs.count("h264: "), 4);
}

// A fault that goes on to the end of a cast: with the clock standing still, the closing
// player writes the count, and the next cast's first such line is written as new.
TEST_F(FFmpegLogRouterTest, ClosingPlayerWritesTheCounts) {
  const std::vector<uint8_t> slice = idr_slice_alone();
  ASSERT_FALSE(slice.empty());
  constexpr int kPushes = 5;
  const QString line = "[FFVideoDecoder] [error] h264: non-existing PPS 0 referenced";
  const QString counted = line + " (repeated " + QString::number(kPushes - 1) + " times)";
  media_test::LogCapture logs;
  const auto ending = [&logs](const QString& text) {
    const QStringList lines = logs.lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(text); }));
  };
  for (uint32_t cast = 1; cast <= 2; ++cast) {
    PlayerParams params;
    params.id = cast;
    params.av_sync_enabled = false;
    params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
    Player player(std::move(params));
    ASSERT_TRUE(player.init());
    for (int i = 0; i < kPushes; ++i) {
      ASSERT_GT(player.push_video_data(slice.data(), slice.size(), i * 33333), 0);
      // One at a time, so that the decoder has taken every push when the player closes.
      ASSERT_TRUE(receiver_test::run_until([&] { return player.video_packets()->size() == 0; }, 10000));
    }
    EXPECT_EQ(ending(line), static_cast<int>(cast));
    EXPECT_EQ(ending(counted), static_cast<int>(cast) - 1);
    player.close();
    EXPECT_EQ(ending(counted), static_cast<int>(cast));
  }
}
