// Audio and video filter graphs on real FFmpeg frames: pass-through, the exact graph
// texts, rebuilds on a format change and the timestamps of converted audio.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/ff_audio_filter.h"
#include "media/ff_video_filter.h"
#include "media/ffplay_def.h"
#include "media/media_builders.h"
#include "media_test_util.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

using namespace ovix_receivers::media;

namespace {

// A decoded-looking planar float block at `rate`, as AAC gives it.
Frame fltp_block(int rate, int samples, int64_t pts) {
  AVFrame* av = av_frame_alloc();
  av->format = AV_SAMPLE_FMT_FLTP;
  av->sample_rate = rate;
  av->nb_samples = samples;
  av_channel_layout_default(&av->ch_layout, 2);
  av->pts = pts;
  EXPECT_EQ(av_frame_get_buffer(av, 0), 0);
  for (int c = 0; c < 2; ++c) {
    auto* data = reinterpret_cast<float*>(av->data[c]);
    for (int i = 0; i < samples; ++i) data[i] = 0.25f * ((i % 50) - 25) / 25.0f;
  }
  Frame frame;
  frame.pts = pts;
  frame.nb_samples = samples;
  frame.sample_rate = rate;
  frame.channels = 2;
  frame.format = {AV_SAMPLE_FMT_FLTP, kFormatKindFFmpeg};
  frame.data.reset(av, kHandleAvFrame, release_av_frame);
  return frame;
}

Frame picture(AVPixelFormat format, int width, int height, int64_t pts) {
  AVFrame* av = av_frame_alloc();
  av->format = format;
  av->width = width;
  av->height = height;
  av->pts = pts;
  EXPECT_EQ(av_frame_get_buffer(av, 0), 0);
  EXPECT_EQ(av_frame_make_writable(av), 0);
  for (int p = 0; p < 4 && av->data[p]; ++p) {
    const AVBufferRef* buffer = av_frame_get_plane_buffer(av, p);
    std::memset(av->data[p], 0x80, buffer->size - (av->data[p] - buffer->data));
  }
  Frame frame;
  frame.pts = pts;
  frame.width = width;
  frame.height = height;
  frame.format = {format, kFormatKindFFmpeg};
  frame.data.reset(av, kHandleAvFrame, release_av_frame);
  return frame;
}

AudioFormat s16_stereo(int rate) {
  AudioFormat f;
  f.sample_format = {kOwnS16, kFormatKindOwn};
  f.sample_rate = rate;
  f.channels = 2;
  f.bytes_per_second = rate * 4;
  return f;
}

// Feeds a frame like the decoders do and collects what comes out.
std::vector<Frame> run(AudioFilterBase& filter, Frame frame, int* first_result = nullptr) {
  std::vector<Frame> out;
  int result = filter.process(frame);
  if (first_result) *first_result = result;
  if (result == FilterResult::rebuilt) result = filter.process(frame);
  while (result == FilterResult::ready) {
    out.push_back(std::move(frame));
    frame = Frame();
    result = filter.process(frame);
  }
  return out;
}

}  // namespace

TEST(FFAudioFilter, GraphDescriptionText) {
  EXPECT_EQ(FFAudioFilter::graph_description(AV_SAMPLE_FMT_FLTP, 44100, 2, 0, s16_stereo(48000)),
            "abuffer=time_base=1/1000000:sample_rate=44100:sample_fmt=fltp:channel_layout=stereo"
            "[in];[in]aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo[out];"
            "[out]abuffersink");
  media_test::LogCapture logs;
  AudioFormat bad = s16_stereo(48000);
  bad.channels = 1;
  bad.channel_layout = AV_CH_LAYOUT_STEREO;
  EXPECT_EQ(FFAudioFilter::graph_description(AV_SAMPLE_FMT_FLTP, 44100, 2, 0, bad), "");
  EXPECT_TRUE(logs.contains("invalid audio channel layout"));
}

TEST(FFAudioFilter, UnconfiguredAndEmptyInput) {
  FFAudioFilter filter;
  Frame block = fltp_block(48000, 1024, 0);
  EXPECT_EQ(filter.process(block), FilterResult::failed);
  EXPECT_TRUE(block.data.has_data());
  AudioFormat out = s16_stereo(48000);
  ASSERT_TRUE(filter.set_output_format(&out));
  Frame nothing;
  EXPECT_EQ(filter.process(nothing), FilterResult::needs_input);
  EXPECT_FALSE(filter.flush());  // no graph yet
  EXPECT_FALSE(filter.set_output_format(nullptr));
  auto queue = std::make_shared<CircularQueue<Frame>>(4);
  EXPECT_FALSE(filter.start(queue, nullptr));
  EXPECT_TRUE(filter.start(nullptr, nullptr));
}

TEST(FFAudioFilter, MatchingAudioPassesThroughWithSameHandle) {
  FFAudioFilter filter;
  AudioFormat out = s16_stereo(48000);
  out.sample_format = {AV_SAMPLE_FMT_FLTP, kFormatKindFFmpeg};
  ASSERT_TRUE(filter.set_output_format(&out));
  Frame block = fltp_block(48000, 1024, 500);
  void* before = block.data.get();
  EXPECT_EQ(filter.process(block), FilterResult::ready);
  EXPECT_EQ(block.data.get(), before);
}

TEST(FFAudioFilter, RateChangeRebuildsAndOutputsTriggeringBlock) {
  FFAudioFilter filter;
  AudioFormat out = s16_stereo(48000);
  ASSERT_TRUE(filter.set_output_format(&out));

  int first = -1;
  Frame block = fltp_block(44100, 4410, 1000000);
  void* before = block.data.get();
  ASSERT_EQ(filter.process(block), FilterResult::rebuilt);
  EXPECT_EQ(block.data.get(), before);  // untouched by the build
  std::vector<Frame> converted = run(filter, std::move(block), &first);
  EXPECT_EQ(first, FilterResult::ready);  // the same graph takes it now
  // 4410 samples at 44.1 kHz are 100 ms: about 4800 samples at 48 kHz, minus the
  // resampler's delay.
  int samples = 0;
  for (const Frame& f : converted) samples += f.nb_samples;
  ASSERT_FALSE(converted.empty());
  EXPECT_GT(samples, 4000);
  EXPECT_EQ(converted[0].format, (FormatCode{AV_SAMPLE_FMT_S16, kFormatKindFFmpeg}));
  EXPECT_EQ(converted[0].sample_rate, 48000);
  EXPECT_EQ(converted[0].channels, 2);
  // Output pts stay in microseconds, not in 1/48000.
  EXPECT_NEAR(static_cast<double>(converted[0].pts), 1000000.0, 2000.0);
  EXPECT_NEAR(static_cast<double>(converted[0].duration), converted[0].nb_samples * 1000000.0 / 48000, 1.0);

  // The stream moves to 48 kHz FLTP: one more rebuild, and the block still comes out.
  int second = -1;
  Frame next = fltp_block(48000, 1024, 1100000);
  ASSERT_EQ(filter.process(next), FilterResult::rebuilt);
  std::vector<Frame> after = run(filter, std::move(next), &second);
  ASSERT_FALSE(after.empty());
  EXPECT_NEAR(static_cast<double>(after[0].pts), 1100000.0, 2000.0);
  EXPECT_EQ(after[0].sample_rate, 48000);

  // Flushing drains the graph and then reports its end.
  ASSERT_TRUE(filter.flush());
  Frame drained;
  int result;
  while ((result = filter.process(drained)) == FilterResult::ready) drained = Frame();
  EXPECT_EQ(result, FilterResult::ended);
}

TEST(FFAudioFilter, RawPcmIsConvertedThroughATemporaryFrame) {
  FFAudioFilter filter;
  AudioFormat out = s16_stereo(48000);
  ASSERT_TRUE(filter.set_output_format(&out));
  AudioFormat in;
  in.sample_format = {kOwnFlt, kFormatKindOwn};
  in.sample_rate = 48000;
  in.channels = 2;
  std::vector<float> samples(2 * 960, 0.5f);
  Frame raw;
  ASSERT_TRUE(make_pcm_frame(in, samples.data(), samples.size() * 4, 20000, &raw));
  std::vector<Frame> converted = run(filter, std::move(raw));
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0].nb_samples, 960);
  EXPECT_EQ(converted[0].pts, 20000);
  const auto* av = static_cast<const AVFrame*>(converted[0].data.get());
  EXPECT_EQ(reinterpret_cast<const int16_t*>(av->data[0])[0], 16384);
}

TEST(FFAudioFilter, FilterThreadConvertsAndFinishesOutput) {
  FFAudioFilter filter;
  AudioFormat out = s16_stereo(48000);
  ASSERT_TRUE(filter.set_output_format(&out));
  auto input = std::make_shared<CircularQueue<Frame>>(8);
  auto output = std::make_shared<CircularQueue<Frame>>(64);
  ASSERT_TRUE(filter.start(input, output));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(input->push(fltp_block(44100, 1024, i * 23220)), 0);
  input->finish();
  Frame frame;
  int samples = 0;
  int result;
  while ((result = output->pop(frame)) == QueueResult::ok) samples += frame.nb_samples;
  EXPECT_EQ(result, QueueResult::finished);
  // 4096 input samples at 44.1 kHz: all four blocks, flushed, about 4458 at 48 kHz.
  EXPECT_NEAR(samples, 4458, 30);
  filter.close();
}

TEST(FFVideoFilter, GraphDescriptionText) {
  VideoFormat nv12{{kOwnNv12, kFormatKindOwn}, 0, 0};
  EXPECT_EQ(FFVideoFilter::graph_description(AV_PIX_FMT_YUV420P, 1280, 720, nv12),
            "buffer@source=video_size=1280x720:pix_fmt=yuv420p:time_base=1/1000000:"
            "pixel_aspect=1/1[in];[in]format=pix_fmts=nv12[out];[out]buffersink@sink");
  VideoFormat scaled{{kOwnYuv420p, kFormatKindOwn}, 1920, 1080};
  EXPECT_EQ(FFVideoFilter::graph_description(AV_PIX_FMT_YUV420P, 1280, 720, scaled),
            "buffer@source=video_size=1280x720:pix_fmt=yuv420p:time_base=1/1000000:"
            "pixel_aspect=1/1[in];[in]scale=w=1920:h=1080[scaled];[scaled]format=pix_fmts="
            "yuv420p[out];[out]buffersink@sink");
}

TEST(FFVideoFilter, PassThroughIncludingFullRange420) {
  FFVideoFilter filter;
  VideoFormat out{{kOwnYuv420p, kFormatKindOwn}, 0, 0};
  ASSERT_TRUE(filter.set_output_format(&out));
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
    Frame frame = picture(format, 64, 48, 7);
    void* before = frame.data.get();
    EXPECT_EQ(filter.process(frame), FilterResult::ready);
    EXPECT_EQ(frame.data.get(), before);
    EXPECT_EQ(frame.format.value, format);  // the range marking reaches the renderer
  }
}

TEST(FFVideoFilter, FormatAndSizeChangesRebuildAndOutputTriggeringPicture) {
  FFVideoFilter filter;
  VideoFormat out{{kOwnNv12, kFormatKindOwn}, 0, 0};
  ASSERT_TRUE(filter.set_output_format(&out));
  struct Step {
    AVPixelFormat format;
    int width, height;
  };
  const Step steps[] = {
      {AV_PIX_FMT_YUV420P, 64, 48}, {AV_PIX_FMT_YUV420P, 64, 48}, {AV_PIX_FMT_YUV420P, 80, 48},
      {AV_PIX_FMT_RGB24, 80, 48},   {AV_PIX_FMT_NV12, 80, 48},  // matches: pass-through
  };
  int64_t pts = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.width);
    Frame frame = picture(step.format, step.width, step.height, pts);
    EXPECT_EQ(process_refeeding(filter, frame) == FilterResult::ready, true);
    EXPECT_EQ(frame.width, step.width);
    EXPECT_EQ(frame.pts, pts);
    EXPECT_EQ(frame.format, (FormatCode{AV_PIX_FMT_NV12, kFormatKindFFmpeg}));
    Frame again = picture(step.format, step.width, step.height, pts);
    EXPECT_EQ(filter.process(again), FilterResult::ready) << "graph kept for the same input";
    pts += 16666;
  }
}

TEST(FFVideoFilter, ScalesToAFixedOutputSize) {
  FFVideoFilter filter;
  VideoFormat out{{kOwnYuv420p, kFormatKindOwn}, 128, 96};
  ASSERT_TRUE(filter.set_output_format(&out));
  Frame frame = picture(AV_PIX_FMT_YUV420P, 64, 48, 3);
  EXPECT_EQ(filter.process(frame), FilterResult::rebuilt);
  EXPECT_EQ(filter.process(frame), FilterResult::ready);
  EXPECT_EQ(frame.width, 128);
  EXPECT_EQ(frame.height, 96);
  Frame unusable;
  unusable.data.reset(new H_FRAME_DATA, kHandleFrameData, release_frame_data);
  EXPECT_EQ(filter.process(unusable), FilterResult::failed);
}
