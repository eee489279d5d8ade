// One player on real FFmpeg decoding and a real Qt event loop, without an audio device
// (the test's PulseAudio address leads nowhere).
#include "media/player.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "counting_renderer.h"
#include "media/annexb_key_frame.h"
#include "media/annexb_units.h"
#include "media/key_frame_gate.h"
#include "media/key_frame_requester.h"
#include "media/parameter_sets.h"
#include "media_test_util.h"
#include "receiver_test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace ovix_receivers::media;
using media_test::CountingRenderer;

namespace {

PlayerParams engine_params(uint32_t id) {
  PlayerParams params;
  params.id = id;
  params.av_sync_enabled = false;
  params.audio_codec.codec = {kOwnCodecAac, kFormatKindOwn};
  params.audio_format.sample_rate = 48000;
  params.audio_format.channels = 2;
  params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
  return params;
}

std::vector<media_test::RawPacket> h264_packets() {
  const std::string path = media_test::make_media(
      "player.h264",
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 20 -pix_fmt yuv420p -c:v libx264 "
      "-bf 0 -f h264");
  auto packets = media_test::read_packets(path, false, nullptr);
  for (size_t i = 0; i < packets.size(); ++i) packets[i].pts_us = static_cast<int64_t>(i) * 33333;
  return packets;
}

std::vector<media_test::RawPacket> aac_packets() {
  const std::string path = media_test::make_media(
      "player.aac", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 -c:a aac -f adts");
  return media_test::read_packets(path, true, nullptr);
}

}  // namespace

TEST(Player, WithoutAudioDeviceStillInitialisesAndShowsVideo) {
  media_test::LogCapture logs;
  Player player(engine_params(7));
  ASSERT_TRUE(player.init());
  EXPECT_TRUE(
      logs.contains("audio output device initialization failed for player 7; audio output "
                    "object remains available"));
  EXPECT_TRUE(logs.contains("video output created and initialized for player 7"));
  CountingRenderer renderer;
  ASSERT_TRUE(player.set_renderer(&renderer));
  const auto packets = h264_packets();
  ASSERT_EQ(packets.size(), 20u);
  for (const auto& p : packets) {
    EXPECT_EQ(player.push_video_data(p.bytes.data(), p.bytes.size(), p.pts_us),
              static_cast<int>(p.bytes.size()));
  }
  ASSERT_TRUE(receiver_test::run_until([&] { return renderer.presented >= 1; }, 10000));
  EXPECT_EQ(renderer.last.width, 320);
  EXPECT_EQ(renderer.last.format, 1);
  player.close();
}

TEST(Player, PushRefusalsAnd65thPacket) {
  Player player(engine_params(8));
  const uint8_t byte = 1;
  EXPECT_EQ(player.push_video_data(&byte, 1, 0), 0);  // not initialised
  ASSERT_TRUE(player.init());
  EXPECT_EQ(player.push_video_data(nullptr, 10, 0), 0);
  EXPECT_EQ(player.push_video_data(&byte, 0, 0), 0);

  // Nobody plays the audio: the decoder fills its 16 frames and waits, then the
  // 64 packet slots fill, and the next push is dropped without waiting.
  const auto packets = aac_packets();
  ASSERT_GT(packets.size(), 120u);
  size_t pushed = 0;
  int refused_at = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i];
    const int result = player.push_audio_data(p.bytes.data(), p.bytes.size(), p.pts_us);
    if (result == 0) {
      refused_at = static_cast<int>(i);
      break;
    }
    ++pushed;
    // Let the decoder take what it can, so the count is decided by the queues alone.
    if (i < 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(refused_at, 64);
  EXPECT_EQ(player.audio_packets()->size(), 64u);
  EXPECT_EQ(player.audio_frames()->size(), 16u);
  const auto& next = packets[refused_at + 1];
  EXPECT_EQ(player.push_audio_data(next.bytes.data(), next.bytes.size(), next.pts_us), 0);
  player.close();
  EXPECT_EQ(player.push_audio_data(next.bytes.data(), next.bytes.size(), next.pts_us), 0);
}

TEST(Player, AacGoesToPacketsAndPcmToFrames) {
  Player engine(engine_params(9));
  ASSERT_TRUE(engine.init());
  const auto packets = aac_packets();
  ASSERT_GT(engine.push_audio_data(packets[0].bytes.data(), packets[0].bytes.size(), 0), 0);
  ASSERT_GT(engine.push_audio_data(packets[1].bytes.data(), packets[1].bytes.size(), 21333), 0);
  // Both blocks come out decoded and converted, the first included.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (engine.audio_frames()->size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Frame decoded;
  ASSERT_EQ(engine.audio_frames()->try_pop(decoded), QueueResult::ok);
  EXPECT_EQ(decoded.data.type_of(), kHandleAvFrame);
  EXPECT_EQ(decoded.format.value, AV_SAMPLE_FMT_S16);
  engine.close();

  PlayerParams airplay;
  airplay.id = 10;
  airplay.type = kPlayerAirplayKind1;
  airplay.audio_format.sample_format = {kOwnS16, kFormatKindOwn};
  airplay.audio_format.sample_rate = 44100;
  airplay.audio_format.channels = 2;
  Player pcm(std::move(airplay));
  ASSERT_TRUE(pcm.init());
  std::vector<uint8_t> bytes(1408, 0);
  EXPECT_EQ(pcm.push_audio_data(bytes.data(), bytes.size(), 100), 1408);
  EXPECT_EQ(pcm.push_audio_data(bytes.data(), 1407, 100), 0);  // not whole samples
  ASSERT_EQ(pcm.audio_packets()->size(), 0u);
  Frame raw;
  ASSERT_EQ(pcm.audio_frames()->try_pop(raw), QueueResult::ok);
  EXPECT_EQ(raw.data.type_of(), kHandleFrameData);
  EXPECT_EQ(raw.nb_samples, 352);
  pcm.close();
}

TEST(Player, CloseTwiceAndFailedDemuxer) {
  media_test::LogCapture logs;
  Player player(engine_params(11));
  ASSERT_TRUE(player.init());
  player.close();
  const int lines = logs.lines().size();
  player.close();
  EXPECT_EQ(logs.lines().size(), lines);

  PlayerParams url;
  url.id = 12;
  url.type = kPlayerUrl;
  url.source = "/etc/hostname";
  Player failed(std::move(url));
  EXPECT_FALSE(failed.init());
  EXPECT_TRUE(logs.contains("demuxer initialization failed for player 12"));
  EXPECT_FALSE(failed.is_initialised());
  const int after = logs.lines().size();
  failed.close();
  EXPECT_EQ(logs.lines().size(), after);
}

TEST(Player, CursorCalls) {
  Player player(engine_params(13));
  ASSERT_TRUE(player.init());
  CountingRenderer renderer;
  ASSERT_TRUE(player.set_renderer(&renderer));
  player.set_cursor_image(nullptr, 4);
  const uint8_t png[] = {1, 2, 3};
  player.set_cursor_image(png, 0);
  EXPECT_EQ(renderer.shown, 0);  // not even the visibility changed
  player.set_cursor_image(png, sizeof(png));
  EXPECT_EQ(renderer.image_bytes, sizeof(png));
  EXPECT_EQ(renderer.shown, 1);
  player.hide_cursor();
  EXPECT_EQ(renderer.hidden, 1);
  player.close();
  EXPECT_FALSE(player.set_renderer(&renderer));
}

// A cast ends on the engine's thread while a present is queued for the GUI thread: the
// video output is deleted on the GUI thread, after its queued present is gone.
TEST(Player, CloseOnAnotherThreadWhilePresentIsQueued) {
  auto player = std::make_unique<Player>(engine_params(14));
  ASSERT_TRUE(player->init());
  CountingRenderer renderer;
  ASSERT_TRUE(player->set_renderer(&renderer));
  const auto packets = h264_packets();
  for (size_t i = 0; i < 5; ++i) {
    player->push_video_data(packets[i].bytes.data(), packets[i].bytes.size(), packets[i].pts_us);
  }
  // The GUI thread does not run meanwhile, so a present waits in its event queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (player->video_frames()->size() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread engine([&] { player.reset(); });
  engine.join();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(renderer.presented, 0);
}

namespace {

std::vector<media_test::RawPacket> h264_720p_packets() {
  const std::string path = media_test::make_media(
      "player_720p_180.h264",
      "-f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 180 -pix_fmt yuv420p -c:v libx264 "
      "-preset ultrafast -bf 0 -g 30 -f h264");
  auto packets = media_test::read_packets(path, false, nullptr);
  for (size_t i = 0; i < packets.size(); ++i) packets[i].pts_us = static_cast<int64_t>(i) * 33333;
  return packets;
}

// Engine parameters whose key-frame requests are counted, on a clock that stands still.
PlayerParams counting_params(uint32_t id, std::atomic<int>* requests) {
  PlayerParams params = engine_params(id);
  params.request_key_frame = [requests] { ++*requests; };
  params.now_ms = [] { return int64_t{1000}; };
  return params;
}

struct OverflowRun {
  int first_refused = -1;  // the packet a full queue lost
  int resumed_at = -1;     // the first packet taken again
};

// Pushes the whole stream at once, far faster than it decodes, so that the packet queue
// fills; once the player takes packets again, the rest comes no faster than it decodes.
// Between the loss and the resumption the queue must stay empty. The decoder has taken the
// first access unit (its parameter sets) before the burst, as in a cast that runs.
OverflowRun push_with_one_overflow(Player& player, const std::vector<media_test::RawPacket>& packets) {
  OverflowRun run;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((i == 1 || (run.resumed_at >= 0 && player.video_packets()->size() >= 32)) &&
           player.video_packets()->size() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool queued = player.push_video_data(p.bytes.data(), p.bytes.size(), p.pts_us) != 0;
    if (!queued && run.first_refused < 0) {
      run.first_refused = static_cast<int>(i);
      EXPECT_EQ(player.video_packets()->size(), 0u) << "the queued packets were kept";
    }
    if (queued && run.first_refused >= 0 && run.resumed_at < 0) run.resumed_at = static_cast<int>(i);
    if (run.first_refused >= 0 && run.resumed_at < 0) {
      EXPECT_EQ(player.video_packets()->size(), 0u) << "a packet was taken before a key frame";
    }
  }
  return run;
}

}  // namespace

// The packet lost to the full queue would break every picture up to the next key frame,
// so the queue is emptied, nothing but a key frame is taken until one comes, and the
// sender is asked for one exactly once while the clock stands still.
TEST(Player, FullVideoQueueResumesAtNextKeyFrame) {
  media_test::LogCapture logs;
  std::atomic<int> requests{0};
  Player player(counting_params(9, &requests));
  ASSERT_TRUE(player.init());
  CountingRenderer renderer;
  ASSERT_TRUE(player.set_renderer(&renderer));
  const auto packets = h264_720p_packets();
  ASSERT_EQ(packets.size(), 180u);

  const OverflowRun run = push_with_one_overflow(player, packets);
  ASSERT_GE(run.first_refused, 64) << "the decoder kept up; nothing to recover from";
  ASSERT_GT(run.resumed_at, run.first_refused);
  EXPECT_TRUE(annexb_has_key_frame(packets[run.resumed_at].bytes.data(), packets[run.resumed_at].bytes.size(),
                                   false));
  EXPECT_EQ(run.resumed_at % 30, 0);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(logs.count("[Player] [warn] video decoding fell behind for player 9"), 1);
  EXPECT_EQ(logs.count("video decoding resumes at a key frame for player 9 after " +
                       QString::number(run.resumed_at - run.first_refused) + " dropped packets"),
            1);
  // Decoding goes on from the key frame to the end of the stream.
  ASSERT_TRUE(receiver_test::run_until([&] { return player.video_packets()->size() == 0; }, 20000));
  const int presented = renderer.presented;
  EXPECT_GT(presented, 0);
  EXPECT_FALSE(logs.contains("[FFVideoDecoder] [error]"));
  player.close();
}

namespace {

uint64_t luma_digest(const uint8_t* plane, int stride, int width, int height) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      hash = (hash ^ plane[static_cast<size_t>(y) * stride + x]) * 1099511628211ull;
  }
  return hash;
}

// Remembers which pictures reached the screen, by their luma.
class DigestRenderer : public CountingRenderer {
 public:
  void present(const output::RenderFrame& frame) override {
    if (frame.planes[0]) {
      const uint64_t digest = luma_digest(frame.planes[0], frame.strides[0], frame.width, frame.height);
      std::lock_guard<std::mutex> lock(digests_mutex);
      digests.push_back(digest);
    }
    CountingRenderer::present(frame);
  }
  std::mutex digests_mutex;
  std::vector<uint64_t> digests;
};

// The luma digest of every picture of the stream decoded from its start, with its place
// in display order.
std::map<uint64_t, int> reference_pictures(const std::vector<media_test::RawPacket>& packets, bool hevc) {
  std::map<uint64_t, int> pictures;
  const AVCodec* decoder = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context && packet && frame && avcodec_open2(context, decoder, nullptr) == 0) {
    auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        const int index = static_cast<int>(pictures.size());
        pictures.emplace(luma_digest(frame->data[0], frame->linesize[0], frame->width, frame->height), index);
        av_frame_unref(frame);
      }
    };
    for (const auto& raw : packets) {
      if (av_new_packet(packet, static_cast<int>(raw.bytes.size())) < 0) break;
      std::copy(raw.bytes.begin(), raw.bytes.end(), packet->data);
      avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

// Whether an access unit after the first holds an IDR picture.
bool has_later_idr(const std::vector<media_test::RawPacket>& packets, bool hevc) {
  for (size_t i = 1; i < packets.size(); ++i) {
    const auto& bytes = packets[i].bytes;
    const bool idr = find_annexb_unit(bytes.data(), bytes.size(), [hevc](const uint8_t* unit, size_t) {
      const int type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
      return hevc ? type == 19 || type == 20 : type == 5;
    });
    if (idr) return true;
  }
  return false;
}

// Counts the access units that carry an H.264 SPS.
size_t units_with_sps(const std::vector<media_test::RawPacket>& packets) {
  return static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [](const auto& packet) {
    return find_annexb_unit(packet.bytes.data(), packet.bytes.size(),
                            [](const uint8_t* unit, size_t) { return (unit[0] & 0x1F) == 7; });
  }));
}

}  // namespace

// Senders that never send a second IDR picture: after an overflow the picture must come
// back at the next point a decoder can start from, and pictures decoded from there must be
// the stream's own (the screen shows a picture from after the resumption). A stream with
// no such point after the loss keeps asking and shows nothing it did not contain, even when
// every access unit carries parameter sets. Parameter sets that came in dropped packets
// still reach the picture decoding resumes at.
TEST(Player, FullVideoQueueResumesAtEveryKindOfRandomAccessPoint) {
  const char* const x264 =
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 200 -pix_fmt yuv420p -c:v libx264 -g 30 ";
  // One IDR, SPS and PPS before every access unit (FFmpeg's filter does what many hardware
  // encoders do).
  const std::string one_idr_sets_everywhere =
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 200 -pix_fmt yuv420p -c:v libx264 -g 1000 -bf 0 "
      "-x264-params scenecut=0 -flags +global_header -bsf:v dump_extra=freq=all -f h264";
  // Another stream at another size that takes over from packet `from`, its parameter sets
  // only in its first access unit and there apart from the picture.
  struct Then {
    size_t from;
    std::string file;
    std::string args;
  };
  const std::string x264_176x144 =
      "-f lavfi -i testsrc2=size=176x144:rate=30 -pix_fmt yuv420p -c:v libx264 -bf 0 -x264-params "
      "scenecut=0 ";
  // Its parameter sets come while the player waits...
  const Then after_the_last = {200, "resume_then_one_idr.h264",
                               x264_176x144 + "-frames:v 60 -g 1000 -f h264"};
  // ...or in a packet the full queue held.
  const Then from_packet_40 = {40, "resume_then_idr.h264", x264_176x144 + "-frames:v 200 -g 30 -f h264"};
  const struct {
    const char* name;
    std::string file;
    std::string args;
    bool hevc;
    bool parameter_sets_once;
    bool later_idr;
    bool resumes;
    const Then* then;
  } rows[] = {
      {"idr", "resume_idr.h264", std::string(x264) + "-bf 0 -f h264", false, false, true, true, nullptr},
      {"x264 intra refresh", "resume_intra_refresh.h264",
       std::string(x264) + "-bf 0 -x264-params intra-refresh=1 -f h264", false, false, false, true, nullptr},
      {"x264 intra refresh, parameter sets once", "resume_intra_refresh.h264",
       std::string(x264) + "-bf 0 -x264-params intra-refresh=1 -f h264", false, true, false, true, nullptr},
      {"x264 open gop, parameter sets once", "resume_open_gop.h264",
       std::string(x264) + "-x264-params open-gop=1 -f h264", false, true, false, true, nullptr},
      {"x265 open gop (cra)", "resume_open_gop.h265",
       "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 200 -pix_fmt yuv420p -c:v libx265 -g 30 "
       "-x265-params log-level=error:open-gop=1 -f hevc",
       true, false, false, true, nullptr},
      {"one idr, sps and pps before every access unit", "resume_sets_everywhere.h264",
       one_idr_sets_everywhere, false, false, false, false, nullptr},
      {"then another size", "resume_sets_everywhere.h264", one_idr_sets_everywhere, false, false, true, true,
       &after_the_last},
      {"another size from packet 40", "resume_idr.h264", std::string(x264) + "-bf 0 -f h264", false, false,
       true, true, &from_packet_40},
  };
  // A row's failed assertion ends that row only.
  const auto check = [](const auto& row) {
    auto packets = media_test::read_packets(media_test::make_media(row.file, row.args), false, nullptr);
    ASSERT_EQ(packets.size(), 200u);
    size_t pictures = packets.size();
    if (row.then) {
      auto then =
          media_test::read_packets(media_test::make_media(row.then->file, row.then->args), false, nullptr);
      ASSERT_FALSE(then.empty());
      packets.resize(row.then->from);
      pictures = packets.size() + then.size();
      then = media_test::parameter_sets_apart(media_test::parameter_sets_once(std::move(then), false));
      packets.insert(packets.end(), then.begin(), then.end());
    }
    for (size_t i = 0; i < packets.size(); ++i) packets[i].pts_us = static_cast<int64_t>(i) * 33333;
    if (row.parameter_sets_once) packets = media_test::parameter_sets_once(std::move(packets), row.hevc);
    ASSERT_EQ(has_later_idr(packets, row.hevc), row.later_idr);
    const auto reference = reference_pictures(packets, row.hevc);
    ASSERT_EQ(reference.size(), pictures);

    std::atomic<int> requests{0};
    PlayerParams params = counting_params(20, &requests);
    if (row.hevc) params.video_codec.codec = {AV_CODEC_ID_HEVC, kFormatKindFFmpeg};
    Player player(std::move(params));
    ASSERT_TRUE(player.init());
    DigestRenderer renderer;
    ASSERT_TRUE(player.set_renderer(&renderer));

    const OverflowRun run = push_with_one_overflow(player, packets);
    ASSERT_GE(run.first_refused, 0)
        << "nothing was refused: the decoder kept up, or the packet that met the full queue was "
           "taken for a key frame";
    EXPECT_EQ(requests, 1);
    if (!row.resumes) {
      ASSERT_EQ(units_with_sps(packets), packets.size());
      EXPECT_LT(run.resumed_at, 0) << "decoding resumed at packet " << run.resumed_at
                                   << ", where no decoder can start";
      // What was decoded before the loss reaches the screen, and nothing else.
      receiver_test::run_until(
          [&] { return player.video_packets()->size() == 0 && player.video_frames()->size() == 0; }, 10000);
      receiver_test::run_until([] { return false; }, 200);
      std::lock_guard<std::mutex> lock(renderer.digests_mutex);
      EXPECT_FALSE(renderer.digests.empty());
      const auto foreign = std::count_if(renderer.digests.begin(), renderer.digests.end(),
                                         [&](uint64_t digest) { return reference.count(digest) == 0; });
      EXPECT_EQ(foreign, 0) << "pictures the stream does not hold were shown";
      return;
    }
    ASSERT_GT(run.resumed_at, run.first_refused) << "decoding never resumed";
    const bool shown = receiver_test::run_until(
        [&] {
          std::lock_guard<std::mutex> lock(renderer.digests_mutex);
          for (uint64_t digest : renderer.digests) {
            const auto it = reference.find(digest);
            if (it != reference.end() && it->second >= run.resumed_at) return true;
          }
          return false;
        },
        10000);
    EXPECT_TRUE(shown) << "no picture from after packet " << run.resumed_at << " reached the screen";
    player.close();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    check(row);
  }
}

// Requests while waiting: one at the loss, then one per 500 ms however many packets come.
TEST(KeyFrameGate, RequestsAtMostOncePer500Ms) {
  std::vector<int64_t> asked;
  int64_t now = 10000;
  KeyFrameRequester requester([&] { asked.push_back(now); }, [&] { return now; });
  KeyFrameGate gate(&requester);
  EXPECT_TRUE(gate.admit(false));  // not waiting: everything passes, nothing asked
  gate.start_waiting();
  for (int step = 0; step < 24; ++step) {  // 1.2 s of packets every 50 ms
    now += 50;
    EXPECT_FALSE(gate.admit(false));
  }
  EXPECT_EQ(asked, (std::vector<int64_t>{10000, 10500, 11000}));
  EXPECT_EQ(gate.dropped(), 25u);
  now += 10;
  EXPECT_TRUE(gate.admit(true));
  EXPECT_FALSE(gate.waiting());
  now += 1000;
  EXPECT_TRUE(gate.admit(false));
  EXPECT_EQ(asked.size(), 3u);
}

// The push thread's gate and the decoding thread share one spacing: a request one of them
// made is not repeated by the other within 500 ms, however many threads ask at once.
TEST(KeyFrameRequester, SpacingIsSharedByItsUsers) {
  std::vector<int64_t> asked;
  std::atomic<int64_t> now{10000};
  KeyFrameRequester requester([&] { asked.push_back(now); }, [&] { return now.load(); });
  KeyFrameGate push_gate(&requester);
  KeyFrameGate decoder_gate(&requester);
  push_gate.start_waiting();
  now += 100;
  decoder_gate.start_waiting();
  EXPECT_FALSE(push_gate.admit(false));
  now += 400;
  EXPECT_FALSE(decoder_gate.admit(false));
  EXPECT_EQ(asked, (std::vector<int64_t>{10000, 10500}));

  now += 500;
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) requester.ask();
    });
  }
  for (std::thread& asker : askers) asker.join();
  EXPECT_EQ(asked, (std::vector<int64_t>{10000, 10500, 11000}));
}

TEST(AnnexbKeyFrame, NalTypes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hevc;
    bool key;
  };
  const std::vector<Case> cases = {
      {"avc idr after sps", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88}, false, true},
      {"avc non-idr slice", {0, 0, 0, 1, 0x41, 0x9a}, false, false},
      {"avc forbidden bit", {0, 0, 1, 0xe5, 0x88}, false, false},
      // Many senders put parameter sets before every picture: they make no key frame.
      {"avc sps before a non-idr slice", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x41, 0x9a}, false, false},
      {"avc sps and pps alone", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce}, false, false},
      // SEI: type, size, payload, stop bit. A recovery point (type 6) alone and after
      // another message.
      {"avc sei recovery point", {0, 0, 1, 0x06, 0x06, 0x01, 0xc4, 0x80, 0, 0, 1, 0x41, 0x9a}, false, true},
      {"avc sei recovery point second",
       {0, 0, 1, 0x06, 0x05, 0x02, 0xaa, 0xbb, 0x06, 0x01, 0xc4, 0x80, 0, 0, 1, 0x41},
       false,
       true},
      // The first message's payload 00 00 01 ff is sent as 00 00 03 01 ff: its size counts
      // the payload without the inserted 03.
      {"avc sei after an escaped payload",
       {0, 0, 1, 0x06, 0x05, 0x04, 0, 0, 3, 0x01, 0xff, 0x06, 0x01, 0xc4, 0x80},
       false,
       true},
      {"avc sei user data only", {0, 0, 1, 0x06, 0x05, 0x02, 0x06, 0x06, 0x80, 0, 0, 1, 0x41}, false, false},
      // A type of 255 + 6 is no recovery point.
      {"avc sei extended type", {0, 0, 1, 0x06, 0xff, 0x06, 0x01, 0xc4, 0x80}, false, false},
      {"avc sei recovery point cut short", {0, 0, 1, 0x06, 0x06, 0x04, 0xc4}, false, false},
      // The size runs into the next unit: that message is not whole.
      {"avc sei size past its unit",
       {0, 0, 1, 0x06, 0x06, 0x03, 0xc4, 0, 0, 1, 0x41, 0x9a, 0x80},
       false,
       false},
      {"avc sei empty", {0, 0, 1, 0x06}, false, false},
      {"avc start code at end", {0x41, 0, 0, 1}, false, false},
      {"hevc idr_w_radl", {0, 0, 0, 1, 0x26, 0x01, 0xaf}, true, true},
      {"hevc cra", {0, 0, 1, 0x2a, 0x01, 0xaf}, true, true},
      {"hevc trail_r", {0, 0, 1, 0x02, 0x01, 0xd0}, true, false},
      {"hevc vps only", {0, 0, 1, 0x40, 0x01, 0x0c}, true, false},
      {"no start code", {0x65, 0x88, 0x84}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(annexb_has_key_frame(c.bytes.data(), c.bytes.size(), c.hevc), c.key) << c.name;
  }
  EXPECT_FALSE(annexb_has_key_frame(nullptr, 8, false));
}

// What a decoder that starts over is given: the newest unit of each kind, in the order it
// needs them, from before the first slice of each access unit.
TEST(ParameterSets, KeepsTheNewestOfEachKindBeforeTheFirstSlice) {
  using Bytes = std::vector<uint8_t>;
  const Bytes too_long = [] {
    Bytes unit = {0, 0, 1, 0x67};
    unit.resize(unit.size() + ParameterSets::kMaxUnitBytes, 0x11);
    return unit;
  }();
  struct Case {
    const char* name;
    bool hevc;
    std::vector<Bytes> access_units;
    Bytes kept;
  };
  const std::vector<Case> cases = {
      {"avc sps and pps before an idr slice",
       false,
       {{0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88}},
       {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 0, 1, 0x68, 0xce}},
      // The zero byte of a four-byte start code ends the unit before it.
      {"avc four-byte start codes",
       false,
       {{0, 0, 1, 0x68, 0xce, 0, 0, 0, 1, 0x67, 0x42}},
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce}},
      {"avc newest of each kind",
       false,
       {{0, 0, 1, 0x67, 0x01, 0, 0, 1, 0x68, 0x01}, {0, 0, 1, 0x67, 0x02, 0, 0, 1, 0x41, 0x9a}},
       {0, 0, 0, 1, 0x67, 0x02, 0, 0, 0, 1, 0x68, 0x01}},
      {"avc nothing after the first slice", false, {{0, 0, 1, 0x41, 0x9a, 0, 0, 1, 0x67, 0x42}}, {}},
      {"avc forbidden bit", false, {{0, 0, 1, 0xe7, 0x42}}, {}},
      {"avc too long a unit forgets its kind",
       false,
       {{0, 0, 1, 0x67, 0x01, 0, 0, 1, 0x68, 0x01}, too_long},
       {0, 0, 0, 1, 0x68, 0x01}},
      {"hevc vps, sps and pps in decoding order",
       true,
       {{0, 0, 1, 0x44, 0x01, 0xc1, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 1, 0x40, 0x01, 0x0c}},
       {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44, 0x01, 0xc1}},
      {"hevc a set of another layer", true, {{0, 0, 1, 0x42, 0x09, 0x01}}, {}},
      {"hevc nothing after the first slice",
       true,
       {{0, 0, 1, 0x26, 0x01, 0xaf, 0, 0, 1, 0x42, 0x01, 0x01}},
       {}},
      {"hevc header cut short", true, {{0, 0, 1, 0x42}}, {}},
  };
  for (const Case& c : cases) {
    ParameterSets sets(c.hevc);
    for (const Bytes& unit : c.access_units) sets.remember(unit.data(), unit.size());
    EXPECT_EQ(sets.annexb(), c.kept) << c.name;
    EXPECT_EQ(sets.empty(), c.kept.empty()) << c.name;
    sets.clear();
    EXPECT_TRUE(sets.annexb().empty()) << c.name;
  }
}
