// The demuxer on real files served over loopback HTTP: stream choice, dropped subtitle
// packets, the end of input, a stalled sender and refused sources.
#include "media/ff_demuxer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "loopback_http_server.h"
#include "media_test_util.h"
#include "receiver_test_env.h"

using namespace ovix_receivers::media;
using media_test::LoopbackHttpServer;

namespace {

// H.264, AAC and a timed-text subtitle stream in one mp4, moov first so it streams.
std::string av_sub_file() {
  const std::string srt = receiver_test::temp_root() + "/subs.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:00,800\nfirst\n\n"
                     << "2\n00:00:01,000 --> 00:00:01,800\nsecond\n\n";
  return media_test::make_media(
      "av_sub.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -i '" + srt +
                        "' -t 2 -map 0:v -map 1:a -map 2:s -pix_fmt yuv420p -c:v libx264 -bf 0 -c:a aac -ac "
                        "2 -c:s mov_text "
                        "-movflags +faststart -f mp4");
}

struct Queues {
  std::shared_ptr<CircularQueue<Packet>> audio = std::make_shared<CircularQueue<Packet>>(512);
  std::shared_ptr<CircularQueue<Packet>> video = std::make_shared<CircularQueue<Packet>>(512);
};

struct Records {
  CodecParams audio_codec;
  AudioFormat audio_format;
  CodecParams video_codec;
  VideoFormat video_format;
};

bool open(FFDemuxer& demuxer, const std::string& source, Queues& q, Records& r) {
  return demuxer.open(source, q.audio, q.video, &r.audio_codec, &r.audio_format, &r.video_codec,
                      &r.video_format);
}

int drain(CircularQueue<Packet>& queue, int* result) {
  int count = 0;
  Packet packet;
  while ((*result = queue.pop_for(packet, 5000)) == QueueResult::ok) ++count;
  return count;
}

}  // namespace

TEST(FFDemuxer, SourceRules) {
  EXPECT_TRUE(FFDemuxer::source_allowed("http://127.0.0.1/a.mp4"));
  EXPECT_TRUE(FFDemuxer::source_allowed("HTTPS://host/a"));
  EXPECT_TRUE(FFDemuxer::source_allowed("tcp://10.0.0.2:5000"));
  EXPECT_TRUE(FFDemuxer::source_allowed("tls://10.0.0.2:5000"));
  for (const char* refused :
       {"/etc/passwd", "file:///etc/passwd", "file:/etc/passwd", "concat:http://a|http://b", "ftp://host/a",
        "subfile,,start,0,end,0,,:x", "pipe:0", "rtmp://host/app", ""}) {
    EXPECT_FALSE(FFDemuxer::source_allowed(refused)) << refused;
  }
  EXPECT_EQ(FFDemuxer::loggable_source("http://user:secret@host:8080/v/a.mp4?token=abc#x"),
            "http://host:8080/v/a.mp4");
  EXPECT_EQ(FFDemuxer::loggable_source("https://host?sig=1"), "https://host");
}

TEST(FFDemuxer, RefusesFileSourcesWithOneLine) {
  media_test::LogCapture logs;
  Queues q;
  Records r;
  FFDemuxer demuxer;
  EXPECT_FALSE(open(demuxer, "/etc/hostname", q, r));
  EXPECT_FALSE(open(demuxer, "file:///etc/hostname?x=secret", q, r));
  EXPECT_EQ(logs.count("refused source (only http, https, tcp and tls)"), 2);
  EXPECT_FALSE(logs.lines().join("\n").contains("secret"));
  EXPECT_FALSE(
      demuxer.open("", q.audio, q.video, &r.audio_codec, &r.audio_format, &r.video_codec, &r.video_format));
  EXPECT_TRUE(logs.contains("source and packet queues are required"));
}

TEST(FFDemuxer, AudioVideoAndSubtitleOverHttp) {
  const std::string path = av_sub_file();
  ASSERT_FALSE(path.empty());
  LoopbackHttpServer server(media_test::read_file(path));
  media_test::LogCapture logs;
  Queues q;
  Records r;
  FFDemuxer demuxer;
  ASSERT_TRUE(open(demuxer, server.url("/media.mp4?token=hidden"), q, r));
  EXPECT_EQ(r.video_codec.codec, (FormatCode{kOwnCodecH264, kFormatKindOwn}));
  EXPECT_FALSE(r.video_codec.config.empty());  // avcC from the mp4
  EXPECT_EQ(r.video_format.width, 160);
  EXPECT_EQ(r.video_format.pixel_format, (FormatCode{kOwnYuv420p, kFormatKindOwn}));
  EXPECT_EQ(r.audio_codec.codec, (FormatCode{kOwnCodecAac, kFormatKindOwn}));
  EXPECT_EQ(r.audio_format.sample_rate, 48000);
  EXPECT_EQ(r.audio_format.channels, 2);
  EXPECT_EQ(r.audio_format.sample_format, (FormatCode{kOwnFltp, kFormatKindOwn}));
  EXPECT_TRUE(logs.contains(QString::fromStdString("opened source: " + server.url("/media.mp4") +
                                                   " audio_stream=1 video_stream=0")));
  EXPECT_FALSE(logs.lines().join("\n").contains("hidden"));

  int audio_result = 0;
  int video_result = 0;
  const int video = drain(*q.video, &video_result);
  const int audio = drain(*q.audio, &audio_result);
  EXPECT_EQ(video, 50);
  EXPECT_GT(audio, 90);
  EXPECT_EQ(video_result, QueueResult::finished);
  EXPECT_EQ(audio_result, QueueResult::finished);
  EXPECT_EQ(logs.count("end of source reached"), 1);
  EXPECT_GE(logs.count("no find media index:2"), 2);  // every subtitle packet dropped
  EXPECT_EQ(logs.count("av_read_frame failed"), 0);
  demuxer.close();
}

TEST(FFDemuxer, VideoOnlySource) {
  const std::string path = media_test::make_media("video_only.mp4",
                                                  "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -pix_fmt "
                                                  "yuv420p -c:v libx264 -bf 0 -movflags +faststart");
  ASSERT_FALSE(path.empty());
  LoopbackHttpServer server(media_test::read_file(path));
  Queues q;
  Records r;
  r.audio_codec.codec = {5, 2};  // overwritten with an unset codec
  FFDemuxer demuxer;
  ASSERT_TRUE(open(demuxer, server.url(), q, r));
  EXPECT_EQ(r.audio_codec.codec, (FormatCode{}));
  EXPECT_EQ(r.audio_format.sample_rate, 0);
  int result = 0;
  EXPECT_EQ(drain(*q.video, &result), 25);
  EXPECT_EQ(result, QueueResult::finished);
  EXPECT_FALSE(open(demuxer, server.url(), q, r));  // already open
  demuxer.close();
}

TEST(FFDemuxer, StalledSenderIsInterruptedByClose) {
  const std::string path = media_test::make_media("long.mp4",
                                                  "-f lavfi -i testsrc=size=160x120:rate=25 -t 10 -pix_fmt "
                                                  "yuv420p -c:v libx264 -bf 0 -movflags +faststart");
  ASSERT_FALSE(path.empty());
  std::vector<char> body = media_test::read_file(path);
  LoopbackHttpServer server(body, body.size() / 3);
  media_test::LogCapture logs;
  Queues q;
  Records r;
  FFDemuxer demuxer;
  ASSERT_TRUE(open(demuxer, server.url(), q, r));
  // Read what arrives, until the sender goes silent.
  Packet packet;
  while (q.video->pop_for(packet, 300) == QueueResult::ok) {
  }
  const auto start = std::chrono::steady_clock::now();
  demuxer.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(logs.count("av_read_frame failed"), 0);  // a normal close logs nothing
}

// The sender hangs up mid-file: the queues are finished with one line, not retried.
TEST(FFDemuxer, LostConnectionFinishesQueuesOnce) {
  const std::string path = media_test::make_media(
      "long.mp4",
      "-f lavfi -i testsrc=size=160x120:rate=25 -t 10 -pix_fmt yuv420p -c:v libx264 -bf 0 "
      "-movflags +faststart");
  std::vector<char> body = media_test::read_file(path);
  LoopbackHttpServer server(body, body.size() / 2, true);
  media_test::LogCapture logs;
  Queues q;
  Records r;
  FFDemuxer demuxer;
  ASSERT_TRUE(open(demuxer, server.url(), q, r));
  int result = 0;
  EXPECT_GT(drain(*q.video, &result), 10);
  EXPECT_EQ(result, QueueResult::finished);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(logs.count("av_read_frame failed"), 1);
  EXPECT_EQ(logs.count("finishing packet queues"), 1);
  demuxer.close();
}

TEST(FFDemuxer, CloseWhileThreadWaitsInFullQueue) {
  const std::string path = media_test::make_media("video_only.mp4",
                                                  "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -pix_fmt "
                                                  "yuv420p -c:v libx264 -bf 0 -movflags +faststart");
  LoopbackHttpServer server(media_test::read_file(path));
  media_test::LogCapture logs;
  auto audio = std::make_shared<CircularQueue<Packet>>(2);
  auto video = std::make_shared<CircularQueue<Packet>>(2);
  Records r;
  FFDemuxer demuxer;
  ASSERT_TRUE(demuxer.open(server.url(), audio, video, &r.audio_codec, &r.audio_format, &r.video_codec,
                           &r.video_format));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (video->size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  audio->stop();
  video->stop();
  demuxer.close();
  EXPECT_EQ(logs.count("packet queue stopped accepting data"), 0);
}
