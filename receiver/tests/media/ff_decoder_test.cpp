// Audio and video decoders on real streams made with the ffmpeg CLI, pushed as the
// engine pushes them: Annex-B access units and AAC blocks with microsecond timestamps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ff_audio_decoder.h"
#include "media/ff_audio_filter.h"
#include "media/ff_video_decoder.h"
#include "media/ff_video_filter.h"
#include "media/key_frame_requester.h"
#include "media/media_builders.h"
#include "media_test_util.h"
#include "receiver_test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace ovix_receivers::media;
using media_test::RawPacket;

namespace {

std::string h264_file() {
  return media_test::make_media(
      "video.h264",
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 30 -pix_fmt yuv420p -c:v libx264 "
      "-g 30 -bf 0 -f h264");
}

std::string h265_file() {
  return media_test::make_media(
      "video.h265",
      "-f lavfi -i testsrc=size=352x288:rate=30 -frames:v 20 -pix_fmt yuv420p -c:v libx265 "
      "-x265-params log-level=error -f hevc");
}

std::string aac_file() {
  return media_test::make_media(
      "audio.aac", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -f adts");
}

using Queues = std::pair<std::shared_ptr<CircularQueue<Packet>>, std::shared_ptr<CircularQueue<Frame>>>;

Queues make_queues(size_t packets = 64, size_t frames = 16) {
  return {std::make_shared<CircularQueue<Packet>>(packets), std::make_shared<CircularQueue<Frame>>(frames)};
}

// A raw Annex-B file carries no timestamps; the engine stamps every access unit.
std::vector<RawPacket> stamped(std::vector<RawPacket> packets, int64_t step_us) {
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].pts_us == INT64_MIN) packets[i].pts_us = static_cast<int64_t>(i) * step_us;
  }
  return packets;
}

void push_all(CircularQueue<Packet>& queue, const std::vector<RawPacket>& packets) {
  for (const RawPacket& raw : packets) {
    Packet packet;
    ASSERT_TRUE(make_packet_from_data(raw.bytes.data(), raw.bytes.size(), raw.pts_us, &packet));
    ASSERT_EQ(queue.push(packet), QueueResult::ok);
  }
}

// Pops `count` frames, waiting up to a few seconds for each.
std::vector<Frame> take(CircularQueue<Frame>& queue, int count) {
  std::vector<Frame> frames;
  while (static_cast<int>(frames.size()) < count) {
    Frame frame;
    if (queue.pop_for(frame, 5000) != QueueResult::ok) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace

TEST(FFVideoDecoder, DecodesX264AnnexBStream) {
  const std::string path = h264_file();
  ASSERT_FALSE(path.empty());
  media_test::StreamInfo info;
  const auto packets = stamped(media_test::read_packets(path, false, &info), 33333);
  ASSERT_EQ(packets.size(), 30u);

  auto [packet_queue, frame_queue] = make_queues(64, 64);
  FFVideoFilter filter;
  VideoFormat format;
  ASSERT_TRUE(filter.set_output_format(&format));
  FFVideoDecoder decoder;
  CodecParams codec;  // no configuration bytes: the in-band parameter sets are used
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, &filter, kDecoderModeSoftware, packet_queue, frame_queue));
  EXPECT_EQ(format.pixel_format, (FormatCode{kOwnYuv420p, kFormatKindOwn}));
  push_all(*packet_queue, packets);
  const auto frames = take(*frame_queue, 30);
  ASSERT_EQ(frames.size(), 30u);
  for (const Frame& frame : frames) {
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    EXPECT_EQ(frame.format, (FormatCode{AV_PIX_FMT_YUV420P, kFormatKindFFmpeg}));
    EXPECT_EQ(frame.data.type_of(), kHandleAvFrame);
  }
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pts, packets[i].pts_us);
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();
}

TEST(FFVideoDecoder, DecodesX265Stream) {
  const std::string path = h265_file();
  ASSERT_FALSE(path.empty());
  const auto packets = media_test::read_packets(path, false, nullptr);
  ASSERT_EQ(packets.size(), 20u);
  auto [packet_queue, frame_queue] = make_queues(64, 64);
  FFVideoDecoder decoder;
  VideoFormat format;
  CodecParams codec;
  codec.codec = {AV_CODEC_ID_HEVC, kFormatKindFFmpeg};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, kDecoderModeSoftware, packet_queue, frame_queue));
  push_all(*packet_queue, packets);
  const auto frames = take(*frame_queue, 16);
  ASSERT_EQ(frames.size(), 16u);
  EXPECT_EQ(frames[0].width, 352);
  EXPECT_EQ(frames[0].height, 288);
  packet_queue->stop();
  frame_queue->stop();
}

TEST(FFVideoDecoder, HardwareModeWithoutDeviceFallsBackToSoftware) {
  const auto packets = media_test::read_packets(h264_file(), false, nullptr);
  ASSERT_FALSE(packets.empty());
  media_test::LogCapture logs;
  auto [packet_queue, frame_queue] = make_queues();
  FFVideoDecoder decoder;
  VideoFormat format;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, kDecoderModeHardware, packet_queue, frame_queue));
  EXPECT_FALSE(decoder.hardware_active());
  EXPECT_EQ(format.pixel_format, (FormatCode{kOwnYuv420p, kFormatKindOwn}));
  EXPECT_TRUE(logs.contains("av_hwdevice_ctx_create(VAAPI) failed: ") ||
              logs.contains("VAAPI is not supported by video codec h264"));
  EXPECT_TRUE(logs.contains("[FFVideoDecoder] [info] video decoder mode: 0"));
  push_all(*packet_queue, std::vector<RawPacket>(packets.begin(), packets.begin() + 10));
  const auto frames = take(*frame_queue, 5);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].format.value, AV_PIX_FMT_YUV420P);
  packet_queue->stop();
  frame_queue->stop();
}

namespace {

// A device that takes the pictures but whose pictures cannot be read back: the context
// stays a software one, so the first picture fails its transfer as a device's would.
class UnreadableDeviceDecoder : public FFVideoDecoder {
 protected:
  bool initialize_hardware_context(AVCodecContext*, const AVCodec*) override { return true; }
};

void push_range(CircularQueue<Packet>& queue, const std::vector<RawPacket>& packets, size_t from, size_t to) {
  push_all(queue, std::vector<RawPacket>(packets.begin() + from, packets.begin() + to));
}

// Stops both queues when the test ends early, so that the decoder's thread can be joined.
struct StopAtExit {
  Queues queues;
  ~StopAtExit() {
    queues.first->stop();
    queues.second->stop();
  }
};

}  // namespace

// The decoder goes on in software, which has none of the earlier pictures: it waits for a
// key frame and asks the sender for one, again every 500 ms while none comes (a sender
// that sends key frames only when asked), and decodes from the key frame on.
TEST(FFVideoDecoder, FailedReadBackAsksForAKeyFrameAndDecodesFromIt) {
  const auto packets = stamped(media_test::read_packets(h264_file(), false, nullptr), 33333);
  ASSERT_EQ(packets.size(), 30u);
  media_test::LogCapture logs;
  std::atomic<int64_t> now{1000};
  std::mutex asked_mutex;
  std::vector<int64_t> asked;
  auto asked_times = [&] {
    std::lock_guard<std::mutex> lock(asked_mutex);
    return asked;
  };
  KeyFrameRequester requester(
      [&] {
        std::lock_guard<std::mutex> lock(asked_mutex);
        asked.push_back(now);
      },
      [&] { return now.load(); });
  auto [packet_queue, frame_queue] = make_queues(64, 64);
  UnreadableDeviceDecoder decoder;
  const StopAtExit stop{{packet_queue, frame_queue}};  // before the decoder's end
  decoder.set_key_frame_requester(&requester);
  VideoFormat format;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, kDecoderModeHardware, packet_queue, frame_queue));
  ASSERT_TRUE(decoder.hardware_active());

  // The key frame's picture cannot be read back; the next packet finds the software
  // decoder, and neither it nor the ones after it are key frames.
  push_range(*packet_queue, packets, 0, 6);
  ASSERT_TRUE(
      receiver_test::run_until([&] { return asked_times().size() == 1 && packet_queue->size() == 0; }, 5000));
  EXPECT_FALSE(decoder.hardware_active());
  EXPECT_TRUE(logs.contains("invalid VAAPI decoded frame"));
  // 400 ms later no second request yet; at 500 ms the next one.
  now += 400;
  push_range(*packet_queue, packets, 6, 7);
  ASSERT_TRUE(receiver_test::run_until([&] { return packet_queue->size() == 0; }, 5000));
  now += 100;
  push_range(*packet_queue, packets, 7, 8);
  ASSERT_TRUE(receiver_test::run_until([&] { return asked_times().size() == 2; }, 5000));
  EXPECT_EQ(asked_times(), (std::vector<int64_t>{1000, 1500}));
  EXPECT_EQ(frame_queue->size(), 0u) << "a picture was decoded without its references";

  // The sender's key frame comes, and the pictures after it.
  push_range(*packet_queue, packets, 0, 10);
  const auto frames = take(*frame_queue, 10);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(frames[0].format, (FormatCode{AV_PIX_FMT_YUV420P, kFormatKindFFmpeg}));
  EXPECT_EQ(frames[0].pts, packets[0].pts_us);
  EXPECT_EQ(asked_times().size(), 2u);
}

// A sender that sent its parameter sets once, at the start: the software decoder that
// takes over is given them, so it decodes from the next key frame, which has none. Sets that
// come while it waits (a new size, in an access unit of their own) are given to it too.
TEST(FFVideoDecoder, SoftwareDecoderAfterFailedReadBackHasTheParameterSetsItWasGiven) {
  const char* const h264 =
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 60 -pix_fmt yuv420p -c:v libx264 -g 30 -bf 0 -f "
      "h264";
  const struct {
    const char* name;
    bool hevc;
    std::string file;
    std::string args;
    // Another H.264 stream that follows the first key frame's 30 packets, its parameter sets
    // apart; empty: the first stream goes on.
    std::string then_args;
    int width;
  } rows[] = {
      {"h264", false, "sets_once.h264", h264, "", 320},
      {"h265", true, "sets_once.h265",
       "-f lavfi -i testsrc=size=352x288:rate=30 -frames:v 60 -pix_fmt yuv420p -c:v libx265 "
       "-x265-params log-level=error:keyint=30:min-keyint=30:open-gop=0:bframes=0:scenecut=0 -f hevc",
       "", 352},
      {"h264, new parameter sets while it waits", false, "sets_once.h264", h264,
       "-f lavfi -i testsrc2=size=176x144:rate=30 -frames:v 30 -pix_fmt yuv420p -c:v libx264 -bf 0 -f h264",
       176},
  };
  // A row's failed assertion ends that row only.
  const auto check = [](const auto& row) {
    const auto packets = media_test::parameter_sets_once(
        stamped(media_test::read_packets(media_test::make_media(row.file, row.args), false, nullptr), 33333),
        row.hevc);
    ASSERT_EQ(packets.size(), 60u);
    std::vector<RawPacket> resume(packets.begin() + 30, packets.end());
    if (!row.then_args.empty()) {
      auto then =
          media_test::read_packets(media_test::make_media("then_" + row.file, row.then_args), false, nullptr);
      ASSERT_EQ(then.size(), 30u);
      for (size_t i = 0; i < then.size(); ++i) then[i].pts_us = resume[i].pts_us;
      resume = media_test::parameter_sets_apart(then);
    }
    std::atomic<int> requests{0};
    KeyFrameRequester requester([&] { ++requests; }, [] { return int64_t{1000}; });
    auto [packet_queue, frame_queue] = make_queues(64, 64);
    UnreadableDeviceDecoder decoder;
    const StopAtExit stop{{packet_queue, frame_queue}};
    decoder.set_key_frame_requester(&requester);
    VideoFormat format;
    CodecParams codec;
    codec.codec = row.hevc ? FormatCode{AV_CODEC_ID_HEVC, kFormatKindFFmpeg}
                           : FormatCode{kOwnCodecH264, kFormatKindOwn};
    ASSERT_TRUE(decoder.open(codec, &format, nullptr, kDecoderModeHardware, packet_queue, frame_queue));

    // The first key frame's picture cannot be read back; the software decoder waits for the
    // next one.
    push_range(*packet_queue, packets, 0, 30);
    ASSERT_TRUE(receiver_test::run_until([&] { return requests == 1 && packet_queue->size() == 0; }, 5000));
    EXPECT_FALSE(decoder.hardware_active());
    push_all(*packet_queue, resume);
    const auto frames = take(*frame_queue, 30);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames[0].pts, packets[30].pts_us);
    EXPECT_EQ(frames[29].pts, packets[59].pts_us);
    EXPECT_EQ(frames[29].width, row.width);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    check(row);
  }
}

TEST(FFVideoDecoder, OpenRefusals) {
  media_test::LogCapture logs;
  auto [packet_queue, frame_queue] = make_queues();
  FFVideoDecoder decoder;
  VideoFormat format;
  CodecParams codec;
  codec.codec = {9, kFormatKindOwn};
  EXPECT_FALSE(decoder.open(codec, &format, nullptr, 0, packet_queue, frame_queue));
  EXPECT_TRUE(logs.contains("unsupported video codec 0"));
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  EXPECT_FALSE(decoder.open(codec, nullptr, nullptr, 0, packet_queue, frame_queue));
  EXPECT_FALSE(decoder.open(codec, &format, nullptr, 0, nullptr, frame_queue));
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, 0, packet_queue, frame_queue));
  EXPECT_FALSE(decoder.open(codec, &format, nullptr, 0, packet_queue, frame_queue));
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();
  // After close the decoder can be opened again.
  auto [packets2, frames2] = make_queues();
  EXPECT_TRUE(decoder.open(codec, &format, nullptr, 0, packets2, frames2));
  packets2->stop();
  frames2->stop();
}

// Nobody drains the frame queue: the decoder keeps running and the queue holds the newest 16.
TEST(FFVideoDecoder, UndrainedQueueKeepsNewestPictures) {
  const auto packets = stamped(media_test::read_packets(h264_file(), false, nullptr), 33333);
  ASSERT_EQ(packets.size(), 30u);
  auto [packet_queue, frame_queue] = make_queues(64, 16);
  FFVideoDecoder decoder;
  VideoFormat format;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, 0, packet_queue, frame_queue));
  push_all(*packet_queue, packets);
  // Every packet is taken by the decoder even though nothing drains its output.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (packet_queue->size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(packet_queue->size(), 0u);
  packet_queue->finish();  // ends the thread once the last packet is decoded
  decoder.close();
  ASSERT_EQ(frame_queue->size(), 16u);
  std::vector<Frame> kept = take(*frame_queue, 16);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].pts, packets[14 + i].pts_us);
}

TEST(FFVideoDecoder, StoppingQueuesEndsWaitingThread) {
  auto [packet_queue, frame_queue] = make_queues();
  FFVideoDecoder decoder;
  VideoFormat format;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, 0, packet_queue, frame_queue));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the thread waits in pop
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();  // returns after the join
  SUCCEED();
}

TEST(FFAudioDecoder, DecodesAacToS16Stereo48k) {
  const std::string path = aac_file();
  ASSERT_FALSE(path.empty());
  media_test::StreamInfo info;
  const auto packets = media_test::read_packets(path, true, &info);
  ASSERT_GT(packets.size(), 40u);
  media_test::LogCapture logs;

  auto [packet_queue, frame_queue] = make_queues(64, 64);
  AudioFormat in;
  in.sample_rate = 48000;
  in.channels = 2;
  in.channel_layout = 3;
  AudioFormat out = in;
  out.sample_format = {kOwnS16, kFormatKindOwn};
  FFAudioFilter filter;
  ASSERT_TRUE(filter.set_output_format(&out));
  FFAudioDecoder decoder;
  CodecParams codec;
  codec.codec = {kOwnCodecAac, kFormatKindOwn};
  codec.config = {0x11, 0x90, 0x00};  // AudioSpecificConfig: AAC-LC, 48 kHz, stereo (padded)
  ASSERT_TRUE(decoder.open(codec, &in, &filter, packet_queue, frame_queue));
  EXPECT_TRUE(
      logs.contains("opening audio decoder: codec=86018 config=3 bytes sample_rate=48000 "
                    "channels=2 channel_layout=3"));
  std::vector<RawPacket> blocks(packets.begin(), packets.begin() + 40);
  push_all(*packet_queue, blocks);
  // Every block comes out, the first one included (the graph is built on it).
  const auto frames = take(*frame_queue, 40);
  ASSERT_EQ(frames.size(), 40u);
  for (const Frame& frame : frames) {
    EXPECT_EQ(frame.format, (FormatCode{AV_SAMPLE_FMT_S16, kFormatKindFFmpeg}));
    EXPECT_EQ(frame.sample_rate, 48000);
    EXPECT_EQ(frame.channels, 2);
    EXPECT_EQ(frame.nb_samples, 1024);
  }
  EXPECT_NEAR(static_cast<double>(frames[1].pts - frames[0].pts), 21333.0, 2.0);
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();
}

TEST(FFAudioDecoder, InvalidParametersAndWaitingPushEndsOnStop) {
  media_test::LogCapture logs;
  auto [packet_queue, frame_queue] = make_queues(64, 1);
  FFAudioDecoder decoder;
  CodecParams codec;
  codec.codec = {kOwnCodecAac, kFormatKindOwn};
  AudioFormat mismatch;
  mismatch.sample_rate = 48000;
  mismatch.channels = 1;
  mismatch.channel_layout = 3;
  EXPECT_FALSE(decoder.open(codec, &mismatch, nullptr, packet_queue, frame_queue));
  EXPECT_TRUE(
      logs.contains("invalid audio decoder parameters: sample_rate=48000 channels=1 channel_layout=3"));

  // Mask 0 with 6 channels takes the default 5.1 layout.
  AudioFormat six;
  six.sample_rate = 48000;
  six.channels = 6;
  ASSERT_TRUE(decoder.open(codec, &six, nullptr, packet_queue, frame_queue));
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();

  // A decoder blocked on a full frame queue returns when the queues stop.
  const auto packets = media_test::read_packets(aac_file(), true, nullptr);
  auto [packets2, frames2] = make_queues(64, 1);
  AudioFormat stereo;
  stereo.sample_rate = 48000;
  stereo.channels = 2;
  ASSERT_TRUE(decoder.open(codec, &stereo, nullptr, packets2, frames2));
  push_all(*packets2, std::vector<RawPacket>(packets.begin(), packets.begin() + 8));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (frames2->size() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(frames2->size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(packets2->size(), 0u);  // waiting, not dropping
  packets2->stop();
  frames2->stop();
  decoder.close();
}

TEST(FFVideoDecoder, SliceThreadsFromCoreCount) {
  const struct {
    unsigned cores;
    int threads;
  } cases[] = {{0, 1}, {1, 1}, {4, 4}, {8, 8}, {15, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(FFVideoDecoder::thread_count_for(c.cores), c.threads) << c.cores;

  auto [packet_queue, frame_queue] = make_queues();
  VideoFormat format;
  FFVideoDecoder decoder;
  CodecParams codec;
  codec.codec = {kOwnCodecH264, kFormatKindOwn};
  ASSERT_TRUE(decoder.open(codec, &format, nullptr, kDecoderModeSoftware, packet_queue, frame_queue));
  EXPECT_EQ(decoder.decoding_threads(),
            FFVideoDecoder::thread_count_for(std::thread::hardware_concurrency()));
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();
}

// An AAC-LD decoder (the engine's audio) fed plain AAC-LC: every packet is refused. The
// refusals cost a bounded number of lines, FFmpeg's own included, not one per packet.
TEST(FFAudioDecoder, RefusedPacketsAreLoggedOncePerRun) {
  const auto packets = media_test::read_packets(aac_file(), true, nullptr);
  ASSERT_GT(packets.size(), 40u);
  media_test::LogCapture logs;
  auto [packet_queue, frame_queue] = make_queues(64, 64);
  AudioFormat in;
  in.sample_rate = 48000;
  in.channels = 2;
  in.channel_layout = 3;
  FFAudioDecoder decoder;
  CodecParams codec;
  codec.codec = {kOwnCodecAac, kFormatKindOwn};
  codec.config = {0xB9, 0x91, 0x00};  // AAC-LD, 48 kHz, stereo
  ASSERT_TRUE(decoder.open(codec, &in, nullptr, packet_queue, frame_queue));
  push_all(*packet_queue, std::vector<RawPacket>(packets.begin(), packets.begin() + 40));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (packet_queue->size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  packet_queue->stop();
  frame_queue->stop();
  decoder.close();
  EXPECT_EQ(logs.count("[FFAudioDecoder] [error] avcodec_send_packet failed:"), 1);
  EXPECT_EQ(logs.count("avcodec_send_packet failed for 40 packets in a row"), 1);
  // FFmpeg's own lines, none on stderr: each line of its refusal once, its repeats counted.
  EXPECT_LE(logs.count("[FFAudioDecoder] [error] aac: "), 3);
}
