// FFmpeg's own log lines in the program's logger: levels, categories and the budget.
#include "media/ffmpeg_log_router.h"

#include <gtest/gtest.h>

#include <atomic>

#include "media_test_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using ovix_receivers::media::FFmpegLogRouter;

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
}
