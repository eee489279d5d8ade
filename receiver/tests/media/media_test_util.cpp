/*
 * Makes test streams with the ffmpeg command, reads their packets back, rearranges the H.264 and
 * H.265 parameter sets in them, and captures Qt messages. A path from make_media goes to
 * read_packets, and the parameter_sets functions rewrite such packets through split_access_unit.
 * LogCapture installs handler for its lifetime, and handler passes texts to capture_message, which
 * appends them to the current capture. The globals hold one capture and one previous handler, so
 * captures must not overlap in time.
 */
#include "media_test_util.h"

#include <QMutexLocker>
#include <map>
#include <mutex>

#include "media/annexb_units.h"
#include "receiver_test_env.h"
#include "tool_runner/tool_process.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media_test {

namespace {
LogCapture* g_capture = nullptr;
QtMessageHandler g_previous = nullptr;
std::mutex g_capture_mutex;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    // The lock covers both the test and the append, so a LogCapture cannot go away between them.
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (g_capture) capture_message(text);
  }
  if (g_previous && type != QtInfoMsg && type != QtDebugMsg) g_previous(type, context, text);
}
}  // namespace

namespace {

// Reads the type from the first byte, so the unit must not be empty. In H.265, 0x42 gives (0x42 >>
// 1) & 0x3F = 33, an SPS, between VPS 32 and PPS 34; in H.264, 0x67 & 0x1F = 7 is an SPS and 8 a
// PPS.
bool is_parameter_set(const uint8_t* unit, bool hevc) {
  if (hevc) {
    const int type = (unit[0] >> 1) & 0x3F;
    return type >= 32 && type <= 34;
  }
  const int type = unit[0] & 0x1F;
  return type == 7 || type == 8;
}

// The NAL units of an access unit, each behind a three-byte start code, split into its
// parameter sets and the rest.
void split_access_unit(const std::vector<uint8_t>& in, bool hevc, std::vector<uint8_t>* sets,
                       std::vector<uint8_t>* rest) {
  std::vector<size_t> units;
  ovix_receivers::media::find_annexb_unit(in.data(), in.size(), [&](const uint8_t* unit, size_t) {
    units.push_back(static_cast<size_t>(unit - in.data()));
    return false;
  });
  for (size_t u = 0; u < units.size(); ++u) {
    // Stepping back 3 leaves out the next start code. The extra zero of a four-byte one stays on
    // this unit: in 00 00 00 01 67 42 00 00 00 01 68 the units start at 4 and 10, so the first
    // ends at 7 as 67 42 00.
    const size_t end = u + 1 < units.size() ? units[u + 1] - 3 : in.size();
    std::vector<uint8_t>* out = is_parameter_set(in.data() + units[u], hevc) ? sets : rest;
    out->insert(out->end(), {0, 0, 1});
    out->insert(out->end(), in.begin() + static_cast<std::ptrdiff_t>(units[u]),
                in.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

}  // namespace

std::vector<RawPacket> parameter_sets_once(std::vector<RawPacket> packets, bool hevc) {
  // Starts at 1 so that the first packet keeps its sets. A packet of nothing but sets becomes
  // empty but stays, so the indexes do not shift.
  for (size_t i = 1; i < packets.size(); ++i) {
    std::vector<uint8_t> sets;
    std::vector<uint8_t> rest;
    split_access_unit(packets[i].bytes, hevc, &sets, &rest);
    packets[i].bytes = std::move(rest);
  }
  return packets;
}

std::vector<RawPacket> parameter_sets_apart(const std::vector<RawPacket>& packets) {
  std::vector<RawPacket> out;
  for (const RawPacket& packet : packets) {
    RawPacket sets{{}, packet.pts_us};
    RawPacket rest{{}, packet.pts_us};
    split_access_unit(packet.bytes, false, &sets.bytes, &rest.bytes);
    if (!sets.bytes.empty()) out.push_back(std::move(sets));
    // Pushed even when empty, so a packet yields one or two entries.
    out.push_back(std::move(rest));
  }
  return out;
}

// Needs a living capture, as g_capture is used unchecked; handler tests it first, under
// g_capture_mutex.
void capture_message(const QString& line) {
  QMutexLocker lock(&g_capture->mutex_);
  g_capture->lines_.push_back(line);
}

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_capture = this;
  g_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() {
  // A handler call on another thread that gets the lock after this finds g_capture null and
  // captures nothing.
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  qInstallMessageHandler(g_previous);
  g_capture = nullptr;
}

QStringList LogCapture::lines() const {
  QMutexLocker lock(&mutex_);
  return lines_;
}

int LogCapture::count(const QString& needle) const {
  QMutexLocker lock(&mutex_);
  int n = 0;
  for (const QString& line : lines_) n += line.contains(needle) ? 1 : 0;
  return n;
}

// The cache key is the name alone: the same name with other args returns the first file. The lock
// is held while ffmpeg runs, so a second caller waits for the file instead of encoding it again.
std::string make_media(const std::string& name, const std::string& args) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = receiver_test::temp_root() + "/" + name;
  const std::string command = "ffmpeg -nostdin -y -loglevel error " + args + " '" + path + "'";
  // The test media are seconds long and encode in a second or two; the limit leaves room for a
  // machine that runs every test at once.
  using tool_runner::ToolProcess;
  const bool made_it = ToolProcess::run(ToolProcess::shell(command), std::chrono::seconds(120)).ok();
  const std::string result = made_it ? path : std::string();
  // A failure is remembered too, as an empty path, so the command is not tried again.
  made[name] = result;
  return result;
}

std::vector<RawPacket> read_packets(const std::string& path, bool audio, StreamInfo* info) {
  std::vector<RawPacket> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return packets;
  }
  const int index =
      av_find_best_stream(format, audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&format);
    return packets;
  }
  AVStream* stream = format->streams[index];
  if (info) {
    const AVCodecParameters* par = stream->codecpar;
    info->codec.codec = {par->codec_id, 2};
    if (par->codec_id == AV_CODEC_ID_H264) info->codec.codec = {1, 1};
    if (par->codec_id == AV_CODEC_ID_AAC) info->codec.codec = {2, 1};
    info->codec.config.assign(par->extradata, par->extradata + par->extradata_size);
    info->audio.sample_rate = par->sample_rate;
    info->audio.channels = par->ch_layout.nb_channels;
    info->video.width = par->width;
    info->video.height = par->height;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      RawPacket raw;
      raw.bytes.assign(packet->data, packet->data + packet->size);
      if (packet->pts != AV_NOPTS_VALUE) {
        // With a time base of 1/90000, a pts of 3000 becomes 33333 µs.
        raw.pts_us = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000000});
      }
      packets.push_back(std::move(raw));
    }
    // Each read hands over a reference, for packets of other streams as well, so it is released
    // outside the test.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

ovix_receivers::media::AudioFormat s16_stereo(int rate) {
  ovix_receivers::media::AudioFormat format;
  format.sample_format = {ovix_receivers::media::kOwnS16, ovix_receivers::media::kFormatKindOwn};
  format.sample_rate = rate;
  format.channels = 2;
  // Two channels of two bytes make 4 bytes per sample time: a rate of 48000 gives 192000.
  format.bytes_per_second = rate * 4;
  return format;
}

}  // namespace media_test
