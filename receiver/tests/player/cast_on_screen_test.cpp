// A cast from end to end: the program's objects with the real engine, a sender on loopback
// that logs in, sets up and streams FFmpeg's colour bars and AAC over UDP. The bars must show
// in the grid's render widget under the watermark with the sender's cursor, the player must
// open the PulseAudio null sink, and the hang-up must take the view away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_manager.h"
#include "media/ffmpeg_log_router.h"
#include "player_test_support.h"
#include "sender_client/media_capture.h"
#include "sender_client/sender_client.h"
#include "tool_runner/tool_process.h"
#include "ui/player/player_grid_widget.h"
#include "ui/player/player_view_widget.h"
#include "ui/player/video_render_widget.h"
#include "ui/player/watermark_view.h"

namespace {

using namespace std::chrono_literals;
using ovix_receivers::ui::player::PlayerGridWidget;
using ovix_receivers::ui::player::PlayerViewWidget;
using ovix_receivers::ui::player::VideoRenderWidget;
using sender_client::SenderClient;
using sender_client::Transport;

constexpr uint16_t kSignallingPort = 8190;

// Eight 75 % bars of 80 x 360 made in RGB and turned into limited-range BT.709 4:2:0.
std::string colour_bars_source() {
  const char* colours[] = {"0xBFBFBF", "0xBFBF00", "0x00BFBF", "0x00BF00",
                           "0xBF00BF", "0xBF0000", "0x0000BF", "0x000000"};
  std::string graph;
  std::string inputs;
  for (int i = 0; i < 8; ++i) {
    graph +=
        std::string("color=c=") + colours[i] + ":s=80x360:r=30,format=rgb24[c" + std::to_string(i) + "];";
    inputs += "[c" + std::to_string(i) + "]";
  }
  graph += inputs + "hstack=inputs=8,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[v]";
  return "-filter_complex \"" + graph + "\" -map \"[v]\" -t 4";
}

struct Timed {
  int64_t due_us;
  uint16_t port;
  std::string packet;
};

uint32_t rtp_timestamp(const std::string& p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[4])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[5])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[6])) << 8 | static_cast<uint8_t>(p[7]);
}

// Each packet at its RTP time after the start, as a live sender sends.
void add_paced(std::vector<Timed>* out, const std::vector<std::string>& packets, uint16_t port, int clock) {
  if (packets.empty()) return;
  const uint32_t first = rtp_timestamp(packets.front());
  for (const std::string& p : packets) {
    const int64_t ticks = static_cast<int32_t>(rtp_timestamp(p) - first);
    out->push_back({ticks * 1000000 / clock, port, p});
  }
}

void put16(std::string* b, uint16_t v) {
  b->push_back(static_cast<char>(v >> 8));
  b->push_back(static_cast<char>(v));
}
void put32(std::string* b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}

// One cursor message in an RTP packet of payload type 0, as a sender sends it to "mport".
std::string cursor_packet(uint16_t seq, const std::string& message) {
  std::string p = {'\x80', '\x00'};
  put16(&p, seq);
  put32(&p, seq * 3000u);
  put32(&p, 0x1234);
  return p + message;
}
std::string cursor_position(uint16_t x, uint16_t y) {
  std::string m = {'\x01'};
  put16(&m, 7);
  put16(&m, x);
  put16(&m, y);
  return m;
}
// A whole image (type 2) at (x, y).
std::string cursor_shape(uint16_t id, uint16_t x, uint16_t y, const QByteArray& png) {
  std::string m = {'\x02'};
  put16(&m, static_cast<uint16_t>(18 + png.size()));
  put32(&m, static_cast<uint32_t>(png.size()));
  put16(&m, id);
  put16(&m, x);
  put16(&m, y);
  m.push_back('\x02');
  put32(&m, 0);
  return m + png.toStdString();
}

void send_udp(uint16_t port, const std::string& packet) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  ::close(fd);
}

PlayerGridWidget* find_grid() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* grid = qobject_cast<PlayerGridWidget*>(w)) return grid;
  }
  return nullptr;
}

bool shows_bars(VideoRenderWidget* widget, std::string* seen) {
  const QImage image = widget->grabFramebuffer();
  if (image.isNull()) return false;
  const auto colours = player_test::colour_bars();
  bool all = true;
  seen->clear();
  for (size_t i = 0; i < colours.size(); ++i) {
    const int x = static_cast<int>((i * 2 + 1) * image.width() / 16);
    const QRgb p = image.pixel(x, image.height() / 2);
    const auto& c = colours[i];
    auto close = [](int got, double want) { return std::abs(got - static_cast<int>(want * 255)) <= 16; };
    all = all && close(qRed(p), c.r) && close(qGreen(p), c.g) && close(qBlue(p), c.b);
    *seen += "(" + std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," +
             std::to_string(qBlue(p)) + ")";
  }
  return all;
}

struct CodecCase {
  const char* name;
  int codec;  // 1 H.264, 2 H.265
  const char* encoder;
  const char* payload_type;
};

class CastOnScreenTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CastOnScreenTest, BarsAndCursorOnScreenUnderTheWatermarkAndHangupRemovesTheView) {
  const CodecCase& c = GetParam();
  const std::vector<std::string> video = sender_client::captureRtp(
      colour_bars_source() + " " + c.encoder + " -payload_type " + c.payload_type + " -f rtp");
  const std::vector<std::string> audio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=4 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  ASSERT_GT(video.size(), 60u);
  ASSERT_GT(audio.size(), 50u);

  AppManager app;
  ASSERT_EQ(app.init(), 0);
  PlayerGridWidget* grid = find_grid();
  ASSERT_NE(grid, nullptr);

  // The listeners open on the engine's thread after init returns.
  std::unique_ptr<SenderClient> sender =
      SenderClient::loggedIn(Transport::Udp, kSignallingPort, 150ms, 20ms, 50);
  ASSERT_TRUE(sender) << "no login_rsp";
  sender_client::SetupParams params;
  params.name = " Bars Sender ";
  sender_client::VideoFormat format;
  format.codec = c.codec;
  format.width = 640;
  format.height = 360;
  params.vMedia = format;
  params.mport = 40004;  // asks for a cursor port
  auto answer = sender->setup(params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  const auto vport = static_cast<uint16_t>(answer->intValue("vport"));
  const auto aport = static_cast<uint16_t>(answer->intValue("aport"));
  const auto mport = static_cast<uint16_t>(answer->intValue("mport", 0));
  ASSERT_NE(mport, 0) << answer->text;

  std::vector<Timed> schedule;
  add_paced(&schedule, video, vport, 90000);
  add_paced(&schedule, audio, aport, 48000);
  std::stable_sort(schedule.begin(), schedule.end(),
                   [](const Timed& a, const Timed& b) { return a.due_us < b.due_us; });
  std::atomic<bool> stop{false};
  std::thread streamer([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto start = std::chrono::steady_clock::now();
    for (const Timed& t : schedule) {
      if (stop) break;
      std::this_thread::sleep_until(start + std::chrono::microseconds(t.due_us));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(t.port);
      ::sendto(fd, t.packet.data(), t.packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    ::close(fd);
  });
  // Within a few seconds the view shows the bars, with the watermark over them.
  VideoRenderWidget* render = nullptr;
  std::string seen;
  const bool bars = player_test::run_until(
      [&] {
        PlayerViewWidget* view = grid->view_count() == 1 ? grid->findChild<PlayerViewWidget*>() : nullptr;
        if (!view || !view->attached() || !view->render_widget()) return false;
        render = view->render_widget();
        return render->has_picture() && shows_bars(render, &seen);
      },
      8000);
  EXPECT_TRUE(bars) << "last grab " << seen;
  EXPECT_TRUE(grid->isVisible());
  if (render) {
    auto* watermark = render->findChild<ovix_receivers::ui::player::WatermarkView*>();
    ASSERT_NE(watermark, nullptr);
    EXPECT_EQ(watermark->sender_name(), "Bars Sender");
    EXPECT_TRUE(watermark->isVisible());

    // The sender's cursor: 16 x 16 picture pixels are 48 x 48 on the 1920 x 1080 screen.
    ASSERT_EQ(render->size(), QSize(1920, 1080));
    QImage arrow(16, 16, QImage::Format_ARGB32);
    arrow.fill(Qt::yellow);
    send_udp(mport, cursor_packet(1, cursor_shape(1, 100, 50, player_test::png_of(arrow))));
    QLabel* label = render->cursor_label();
    EXPECT_TRUE(player_test::run_until([&] { return label->isVisible(); }, 3000));
    EXPECT_EQ(label->geometry(), QRect(300, 150, 48, 48));
    // 65535 on the wire is one pixel left of the picture.
    send_udp(mport, cursor_packet(2, cursor_position(65535, 10)));
    EXPECT_TRUE(player_test::run_until([&] { return label->geometry() == QRect(-3, 30, 48, 48); }, 3000))
        << label->geometry().x() << "," << label->geometry().y();
  }
  // The player's sound goes to the null sink. (FFmpeg here encodes AAC-LC only, and the
  // program decodes a cast's audio as AAC-LD, so no samples can be compared.)
  EXPECT_TRUE(player_test::program_log().contains("[AudioOutput] [info] default audio device opened"));

  sender->hangup(300ms);
  EXPECT_TRUE(player_test::run_until([&] { return grid->view_count() == 0 && !grid->isVisible(); }, 5000));
  stop = true;
  streamer.join();
  app.uninit();
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CastOnScreenTest,
    ::testing::Values(
        CodecCase{"H264", 1,
                  "-c:v libx264 -threads 1 -preset ultrafast -tune zerolatency -g 15 "
                  "-x264-params repeat-headers=1",
                  "96"},
        CodecCase{"H265", 2,
                  "-c:v libx265 -preset ultrafast -x265-params "
                  "bframes=0:open-gop=0:keyint=15:repeat-headers=1:log-level=error:pools=1:frame-threads=1",
                  "123"}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// The units of the AAC-LD fixture as a sender sends them: RTP payload type 37, RFC 3640
// AAC-hbr with one AU header each, 512 ticks of the 48 kHz clock apart.
std::vector<std::string> aac_ld_rtp() {
  QFile file(QStringLiteral(OVIX_TEST_FIXTURES_DIR "/aac_ld_1khz_48k_stereo.aulp"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  std::vector<std::string> packets;
  int offset = 0;
  uint16_t seq = 100;
  while (offset + 2 <= bytes.size()) {
    const int size = (static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]);
    offset += 2;
    if (size == 0 || offset + size > bytes.size()) break;
    std::string p = {'\x80', static_cast<char>(37)};
    put16(&p, seq);
    put32(&p, static_cast<uint32_t>(seq - 100) * 512u);
    put32(&p, 0x5eed);
    put16(&p, 16);
    put16(&p, static_cast<uint16_t>(size << 3));
    p.append(bytes.constData() + offset, static_cast<size_t>(size));
    packets.push_back(std::move(p));
    offset += size;
    ++seq;
  }
  return packets;
}

// Power of one frequency in a run of samples (Goertzel), per sample.
double tone_power(const std::vector<int16_t>& samples, size_t from, size_t count, double hz) {
  const double w = 2 * M_PI * hz / 48000.0;
  const double k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i) {
    const double s0 = samples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(count);
}

double rms(const std::vector<int16_t>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// A cast's audio from login to the sound device: `audio` paced as a sender sends it, and
// what the null sink plays read back from its monitor (left channel, 48 kHz).
class CastSoundTest : public ::testing::Test {
 protected:
  std::vector<int16_t> play(const std::vector<std::string>& audio, int* audio_log_lines) {
    AppManager app;
    EXPECT_EQ(app.init(), 0);
    const int start_mark = player_test::program_log().size();
    std::unique_ptr<SenderClient> sender =
        SenderClient::loggedIn(Transport::Udp, kSignallingPort, 150ms, 20ms, 50);
    if (!sender) {
      ADD_FAILURE() << "no login_rsp";
      return {};
    }
    sender_client::SetupParams params;
    params.name = "Tone Sender";
    auto answer = sender->setup(params);
    if (!answer || answer->intValue("error") != 0) {
      ADD_FAILURE() << "setup refused";
      return {};
    }
    const auto aport = static_cast<uint16_t>(answer->intValue("aport"));
    // The sender must have reached this program's engine, not another process on the port.
    if (!player_test::run_until(
            [&] { return player_test::program_log().mid(start_mark).contains("Player created: id="); },
            3000)) {
      ADD_FAILURE() << "no player here: is the signalling port taken by another process?";
      return {};
    }
    const int mark = player_test::program_log().size();

    // The recorder runs while the tone plays, some 5 s; the limit leaves room for a loaded machine.
    const std::string recording = ::testing::TempDir() + "cast_sound_" + std::to_string(::getpid()) + ".raw";
    tool_runner::ToolOptions to_file = tool_runner::ToolOptions::toFile(recording);
    to_file.err = tool_runner::ToolOutput::kInherit;
    tool_runner::ToolProcess recorder({"parec", "--device=ovix_test_sink.monitor", "--format=s16le",
                                       "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"},
                                      120s, to_file);
    EXPECT_TRUE(recorder.running()) << recorder.wait().failure;
    player_test::run_until([] { return false; }, 300);

    std::vector<Timed> schedule;
    add_paced(&schedule, audio, aport, 48000);
    std::atomic<bool> done{false};
    std::thread streamer([&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      const auto start = std::chrono::steady_clock::now();
      for (const Timed& t : schedule) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(t.due_us));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(t.port);
        ::sendto(fd, t.packet.data(), t.packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      }
      ::close(fd);
      done = true;
    });
    player_test::run_until([&] { return done.load(); }, 15000);
    player_test::run_until([] { return false; }, 500);  // the device plays what it holds
    streamer.join();
    const tool_runner::ToolResult stopped = recorder.stop();
    EXPECT_FALSE(stopped.timedOut) << stopped.failure;
    QFile recorded_file(QString::fromStdString(recording));
    const QByteArray recorded =
        recorded_file.open(QIODevice::ReadOnly) ? recorded_file.readAll() : QByteArray();
    recorded_file.remove();

    const QByteArray log = player_test::program_log().mid(mark);
    *audio_log_lines = static_cast<int>(log.count("[FFAudioDecoder]"));
    sender->hangup(300ms);
    app.uninit();

    std::vector<int16_t> left;
    for (int i = 0; i + 4 <= recorded.size(); i += 4) {
      left.push_back(static_cast<int16_t>(static_cast<uint8_t>(recorded[i]) |
                                          (static_cast<uint8_t>(recorded[i + 1]) << 8)));
    }
    return left;
  }
};

TEST_F(CastSoundTest, AacLdToneReachesTheSoundDevice) {
  const auto audio = aac_ld_rtp();
  ASSERT_EQ(audio.size(), 376u);
  int log_lines = 0;
  const auto left = play(audio, &log_lines);
  ASSERT_GT(left.size(), 48000u);
  // The loudest tenth of a second is the tone: 1 kHz well above its neighbours.
  const size_t window = 4800;
  size_t loudest = 0;
  double loudest_rms = 0;
  for (size_t from = 0; from + window <= left.size(); from += window / 2) {
    const double r = rms(left, from, window);
    if (r > loudest_rms) {
      loudest_rms = r;
      loudest = from;
    }
  }
  EXPECT_GT(loudest_rms, 1000.0) << "no sound reached the sink (" << left.size() << " samples recorded)";
  const double tone = tone_power(left, loudest, window, 1000);
  for (double other : {440.0, 700.0, 1500.0, 3000.0}) {
    EXPECT_GT(tone, 100 * tone_power(left, loudest, window, other)) << other << " Hz";
  }
  EXPECT_EQ(log_lines, 0);
}

TEST_F(CastSoundTest, NonLdStreamGivesSilenceAndFewLogLines) {
  const std::vector<std::string> audio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=1000:duration=4 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  ASSERT_GT(audio.size(), 150u);
  int log_lines = 0;
  const auto left = play(audio, &log_lines);
  ASSERT_GT(left.size(), 48000u);
  double loudest_rms = 0;
  for (size_t from = 0; from + 4800 <= left.size(); from += 2400) {
    loudest_rms = std::max(loudest_rms, rms(left, from, 4800));
  }
  EXPECT_LT(loudest_rms, 50.0);
  // About 190 refused packets in 4 s: at most the budget of FFmpeg's lines each second,
  // their left-out counts, and the decoder's own two lines.
  EXPECT_GT(log_lines, 0);
  EXPECT_LE(log_lines, 6 * (ovix_receivers::media::FFmpegLogRouter::kLinesPerSecond + 1) + 2);
}

}  // namespace
