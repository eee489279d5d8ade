// CPU and delay of the video receive path, from a UDP media session's input of one datagram
// (the socket read left out) to the frame reaching the application's player channel, fed
// from a pcap capture of H.264 RTP. Beside it, GStreamer's depacketiser on the same capture.
//   receive_path_bench CAPTURE.pcap [--rtcp 0|1|both] [--paced] [--no-gstreamer]
#include <ace/INET_Addr.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/logger.h"
#include "core/media/common/rtp_session.h"
#include "core/media/common/udp_session.h"
#include "core/media/prenda/mp_pcclient_media_session.h"
#include "interface/jni/jni_player_channel.h"
#include "rtp_capture_file.h"
#include "tool_runner/tool_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// An odd number, so the median is a real run and not a mean of two.
constexpr int kRepeats = 3;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread only. In runEngine that is the thread that feeds the datagrams,
// so work the engine does on other threads appears only in the process figure.
int64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t rusageUs(const rusage& r) {
  return (static_cast<int64_t>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000 + r.ru_utime.tv_usec +
         r.ru_stime.tv_usec;
}

int64_t processCpuUs() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return rusageUs(r);
}

// Big-endian bytes 4 to 7 of the RTP header. There is no length check here; main keeps only
// datagrams of at least 12 bytes.
uint32_t rtpTimestamp(const std::vector<uint8_t>& p) {
  return static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
         static_cast<uint32_t>(p[6]) << 8 | p[7];
}
// The top bit of the second byte, which H.264 over RTP sets on the last packet of a frame.
bool marker(const std::vector<uint8_t>& p) { return (p[1] & 0x80) != 0; }

// What the application would see: the time each frame's last piece arrived.
class TimingChannel : public JNIPlayerChannel {
 public:
  // A later piece of the same frame overwrites the time, so what remains is the arrival of the
  // last one.
  std::unordered_map<uint32_t, int64_t> deliveredNs;  // by 32-bit RTP timestamp
  uint64_t pieces = 0;
  uint64_t bytes = 0;
  // The datagram being fed, so a frame finished by its own last packet is recognised.
  uint32_t feedingTimestamp = 0;
  // Set together with feedingTimestamp before each datagram is fed in, since the callback compares
  // against both.
  bool feedingMarker = false;
  uint64_t finishedByLastPacket = 0;

  // Turns the presentation time back into the RTP timestamp to find the frame again. Tick 3000
  // arrives as 33,333 us, and (299,997 + 99) / 100 is 3000; plain division would give 2999. The
  // cast to 32 bits brings the unwrapped clock back to the packet's range.
  void onMediaFrame(const uint8_t*, uint32_t length, uint64_t ptsUs, int kind) override {
    if (kind != 0) return;
    // The session hands microseconds of the unwrapped 90 kHz clock: ceil(us * 9 / 100) is the tick.
    const uint32_t ts = static_cast<uint32_t>((ptsUs * 9 + 99) / 100);
    auto [it, fresh] = deliveredNs.try_emplace(ts, 0);
    it->second = nowNs();
    // Counts a frame only if its first piece arrives while its own marker packet is being fed. One
    // that is released by a later packet does not count.
    if (fresh && feedingMarker && feedingTimestamp == ts) ++finishedByLastPacket;
    ++pieces;
    bytes += length;
  }
  // From here on the overrides take no part in the measurement; they return fixed answers or do
  // nothing.
  int notifyAudioTrackCodecInfo(int, int, int, int, int, int) override { return 0; }
  int getPlayerId() override { return 1; }
  void onChannelControl(int, int*) override {}
  void onCursorPosition(int, int) override {}
  void onCursorShape(const uint8_t*, uint32_t) override {}
  void onCursorHide() override {}
  void negotiateMedia(const OvixCastMediaInfo*, OvixCastMediaInfo*, const int*) override {}
  int notifyCurrentMedia(const OvixCastMediaInfoList*) override { return 0; }
  int onHeartbeatTimeout(int) override { return 0; }
  void onCancelTimeoutWarning() override {}
  void* getPlayerContext() override { return nullptr; }
  void onMediaStatistics(const OvixCastMediaStatistics*, const OvixCastMediaStatistics*) override {}
  void onReMediaNegotiation(const OvixCastMediaInfo*, OvixCastMediaInfo*) override {}
  bool open(Cast2ChannelAnswer*, const MediaSessionUserInfo*) override { return true; }
  void close() override {}
};

// The figures of one feed of the whole capture. The thread time covers the feeding thread, the
// process time all threads together.
struct EngineRun {
  size_t packets = 0;
  size_t frames = 0;
  size_t delivered = 0;
  uint64_t finishedByLastPacket = 0;
  double threadCpuUs = 0;
  double processCpuUs = 0;
  double wallUs = 0;
  std::vector<double> delaysUs;
};

// A video media socket as the media session builds it, on a free port pair (RTCP on port + 1).
UdpSession* videoSession(int rtcp) {
  // Steps by two to keep RTP on even ports with RTCP on the odd one above: 47000, 47002 and so on
  // up to 59998.
  for (uint16_t port = 47000; port < 60000; port = static_cast<uint16_t>(port + 2)) {
    UdpSession* udp = createUdpSession(nullptr, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)),
                                       false, true, false, rtcp);
    if (udp && (rtcp == 0 || udp->hasRtcp())) return udp;
    // A session that opened without the RTCP port it needs is given back before the next pair is
    // tried; otherwise it would be left behind.
    if (udp) destroySession(nullptr, udp);
  }
  return nullptr;
}

// Feeds the capture once through a new session and a new channel, so repeated runs share no engine
// objects. It fills run only on success.
bool runEngine(const std::vector<bench::CapturedDatagram>& video, int rtcp, bool paced, EngineRun& run) {
  TimingChannel channel;
  // The media session holds a pointer to the channel, which is declared first and so outlives it.
  auto media = std::make_unique<MPPCClientMediaSession>(1, nullptr, &channel);
  UdpSession* udp = videoSession(rtcp);
  if (!udp) {
    std::fprintf(stderr, "no free UDP port pair for the video session\n");
    return false;
  }
  // The owner, the handler for payload type 96 and the main payload type are all in place before
  // the first datagram is fed.
  udp->setOwner(media.get());
  udp->setIdleLimit(12);
  registerRayloadType(udp, 96, nullptr, &handleRtpPacket, 10, 0);
  udp->setMainPayloadType(96);

  std::unordered_map<uint32_t, int64_t> lastPacketNs;
  // Reserving before the clocks start keeps most table growth out of the timed loop. The eighth is
  // only a size hint; the maps can still grow.
  lastPacketNs.reserve(video.size() / 8);
  channel.deliveredNs.reserve(video.size() / 8);
  std::vector<uint8_t> datagram(UdpSession::kDatagramSize);

  const int64_t wall0 = nowNs();
  const int64_t thread0 = threadCpuNs();
  const int64_t process0 = processCpuUs();
  const int64_t capture0 = video.front().timeUs;
  for (const bench::CapturedDatagram& d : video) {
    if (paced) {
      // Capture times are in microseconds and the clock in nanoseconds: a packet taken 2,500 us
      // after the first is due 2,500,000 ns after wall0. One that is already late is fed without
      // waiting.
      const int64_t due = wall0 + (d.timeUs - capture0) * 1000;
      const int64_t wait = due - nowNs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    // The socket read leaves the datagram in the session's receive buffer.
    std::memcpy(datagram.data(), d.bytes.data(), d.bytes.size());
    channel.feedingMarker = marker(d.bytes);
    channel.feedingTimestamp = rtpTimestamp(d.bytes);
    // The stamp is taken just before the last packet of the frame goes in, so the delay covers
    // only the engine's handling. Frames whose marker packet is not in the capture get no entry
    // and are not expected below.
    if (channel.feedingMarker) lastPacketNs[channel.feedingTimestamp] = nowNs();
    udp->inputDatagram(datagram.data(), static_cast<uint32_t>(d.bytes.size()));
  }
  // The clocks are read before the teardown, which is therefore not charged to the packets. The
  // copy and the bookkeeping in the loop are.
  const int64_t threadCpu = threadCpuNs() - thread0;
  const int64_t processCpu = processCpuUs() - process0;
  const int64_t wall = nowNs() - wall0;

  // The UDP session goes first because it refers to the media session as its owner; the channel is
  // then detached before the media session is destroyed.
  destroySession(nullptr, udp);
  media->detachPlayerChannel();
  media.reset();

  run.packets = video.size();
  run.frames = lastPacketNs.size();
  run.delivered = channel.deliveredNs.size();
  run.finishedByLastPacket = channel.finishedByLastPacket;
  run.threadCpuUs = threadCpu / 1000.0;
  run.processCpuUs = static_cast<double>(processCpu);
  run.wallUs = wall / 1000.0;
  // Matches the two tables by timestamp. A frame that was not delivered adds no delay, and one
  // whose last piece came out before its marker packet went in counts as 0, not as a negative
  // delay.
  for (const auto& [ts, last] : lastPacketNs) {
    auto it = channel.deliveredNs.find(ts);
    if (it != channel.deliveredNs.end())
      run.delaysUs.push_back(std::max<int64_t>(0, it->second - last) / 1000.0);
  }
  // percentile and the printed maximum both rely on ascending order.
  std::sort(run.delaysUs.begin(), run.delaysUs.end());
  return true;
}

// Takes the value at index p / 100 * n without interpolating: p50 of 200 values is index 100. The
// cap keeps p = 100 on the last element, and an empty list gives 0.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i =
      std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[i];
}

// Process CPU of one gst-launch-1.0 run over the capture, in µs; -1 when it failed.
int64_t gstreamerCpuUs(const std::string& capture, double* wallUs) {
  const int64_t wall0 = nowNs();
  // A few seconds for the standard capture; the limit is for a machine busy with other work.
  const tool_runner::ToolResult r = tool_runner::ToolProcess::run(
      {"gst-launch-1.0", "-q", "filesrc", "location=" + capture, "!", "pcapparse", "!",
       "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96", "!", "rtpjitterbuffer",
       "latency=0", "!", "rtph264depay", "!", "fakesink"},
      std::chrono::seconds(600),
      tool_runner::ToolOptions::streams(tool_runner::ToolOutput::kDiscard,
                                        tool_runner::ToolOutput::kInherit));
  // A run that failed, timed out or never started yields -1 and no figure, so a partial run cannot
  // pass for a cheap one.
  if (!r.ok()) {
    if (r.started && !r.timedOut)
      std::fprintf(stderr, "%s\n", r.failure.c_str());  // the runner wrote the others
    return -1;
  }
  if (wallUs) *wallUs = (nowNs() - wall0) / 1000.0;
  // The CPU time the runner reports for the child process, not that of this program.
  return static_cast<int64_t>(r.cpuSeconds * 1e6);
}

void discardTrace(const char*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CAPTURE.pcap [--rtcp 0|1|both] [--paced] [--no-gstreamer]\n", argv[0]);
    return 2;
  }
  const std::string capture = argv[1];
  std::vector<int> rtcpModes = {0, 1};
  bool paced = false;
  bool gstreamer = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--paced") {
      paced = true;
    } else if (a == "--no-gstreamer") {
      gstreamer = false;
    } else if (a == "--rtcp" && i + 1 < argc) {
      // Takes the next argument as the value. When --rtcp comes last there is none, and it ends up
      // as an unknown argument.
      const std::string v = argv[++i];
      // Anything other than "both" goes through atoi, so text that is not a number means 0, RTCP
      // off.
      rtcpModes = v == "both" ? std::vector<int>{0, 1} : std::vector<int>{std::atoi(v.c_str())};
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  // The level the engine runs at in the field; lines are formatted and thrown away.
  setLogLevel(LOG_INFO);
  // Set before the first feed, so that the timed loop pays for formatting the lines but not for
  // writing them.
  setTraceSink(&discardTrace);

  std::string error;
  std::vector<bench::CapturedDatagram> all = bench::readCapture(capture, &error);
  // Keeps RTP version 2, found in the top two bits, with payload type 96. The datagrams are moved
  // out of the loaded capture, so from here on only this list is used.
  std::vector<bench::CapturedDatagram> video;
  for (auto& d : all)
    if (d.bytes.size() >= 12 && (d.bytes[0] >> 6) == 2 && (d.bytes[1] & 0x7f) == 96)
      video.push_back(std::move(d));
  if (video.empty()) {
    std::fprintf(stderr, "no H.264 RTP (payload type 96) in %s %s\n", capture.c_str(), error.c_str());
    return 1;
  }
  // The span between the first and the last packet by the capture's clock. A single packet gives
  // 0, hence the guard on the bit rate below.
  const double seconds = (video.back().timeUs - video.front().timeUs) / 1e6;
  size_t bytes = 0;
  for (const auto& d : video) bytes += d.bytes.size();
  std::printf("capture %s: %zu RTP packets, %.1f s, %.1f Mbit/s\n", capture.c_str(), video.size(), seconds,
              seconds > 0 ? bytes * 8 / seconds / 1e6 : 0.0);

  bool ok = true;
  // The aims are judged on the worse of the RTCP modes that were run, not on their average.
  double worstPerPacket = 0;
  double worstP99 = 0;
  for (int rtcp : rtcpModes) {
    // The median of three feeds: other work on the machine disturbs single runs.
    std::vector<EngineRun> runs(paced ? 1 : kRepeats);
    for (EngineRun& r : runs)
      if (!runEngine(video, rtcp, paced, r)) return 1;
    // Whole runs are ordered by process CPU and the middle one is reported, so its delays and wall
    // time belong to the same feed. A paced run is a single feed at index 0.
    std::sort(runs.begin(), runs.end(),
              [](const EngineRun& a, const EngineRun& b) { return a.processCpuUs < b.processCpuUs; });
    const EngineRun& run = runs[runs.size() / 2];
    const double perPacket = run.threadCpuUs / static_cast<double>(run.packets);
    std::printf(
        "engine (RTCP %s%s, median of %zu feeds): %zu/%zu frames delivered (%llu finished by their last "
        "packet), "
        "CPU %.2f us/packet, %.1f us/frame (receive thread; whole process %.2f us/packet), "
        "delay last packet -> callback p50 %.1f us, p99 %.1f us, max %.1f us, wall %.0f ms\n",
        rtcp ? "on" : "off", paced ? ", paced" : "", runs.size(), run.delivered, run.frames,
        static_cast<unsigned long long>(run.finishedByLastPacket), perPacket,
        run.threadCpuUs / static_cast<double>(std::max<size_t>(1, run.frames)),
        run.processCpuUs / static_cast<double>(run.packets), percentile(run.delaysUs, 50),
        percentile(run.delaysUs, 99), run.delaysUs.empty() ? 0.0 : run.delaysUs.back(), run.wallUs / 1000);
    if (run.delivered != run.frames) ok = false;
    // The comparison with GStreamer uses the CPU of the whole process, not only the receive
    // thread, because the other side is measured as a whole process too.
    worstPerPacket = std::max(worstPerPacket, run.processCpuUs / static_cast<double>(run.packets));
    worstP99 = std::max(worstP99, percentile(run.delaysUs, 99));
  }

  if (gstreamer) {
    // gst-launch's own start (plugin registry, pipeline set-up) measured on a one-packet capture.
    char tiny[] = "/tmp/ovix-bench-tiny-XXXXXX";
    // Creates the file to reserve a unique name; the descriptor is closed because the capture is
    // then written by name.
    const int fd = mkstemp(tiny);
    if (fd >= 0) ::close(fd);
    std::vector<bench::CapturedDatagram> first(video.begin(), video.begin() + 1);
    double wall = 0;
    // Stays at -1 if the small capture cannot be written, which leads to the failure branch below.
    int64_t startUs = -1;
    // Runs the pipeline three times and gives up at the first failure. The pairs sort by CPU
    // first, so the wall time returned is that of the median run and not a median of its own.
    auto median = [](const std::string& file, double* wallUs) {
      std::vector<std::pair<int64_t, double>> r;
      for (int i = 0; i < kRepeats; ++i) {
        double w = 0;
        const int64_t cpu = gstreamerCpuUs(file, &w);
        if (cpu < 0) return std::pair<int64_t, double>{-1, 0};
        r.emplace_back(cpu, w);
      }
      std::sort(r.begin(), r.end());
      if (wallUs) *wallUs = r[r.size() / 2].second;
      return r[r.size() / 2];
    };
    if (bench::writeCapture(tiny, first, 40000, 40010, &error)) startUs = median(tiny, nullptr).first;
    // The file is needed only for the start-up figure and is removed whether or not those runs
    // succeeded.
    std::remove(tiny);
    const int64_t fullUs = median(capture, &wall).first;
    if (fullUs < 0 || startUs < 0) {
      std::printf("gstreamer: gst-launch-1.0 pcapparse ! rtpjitterbuffer ! rtph264depay failed\n");
      ok = false;
    } else {
      // Start-up is taken off so that only the cost per packet is compared. With 900 ms for the
      // full capture, 100 ms for start-up and 100,000 packets it is 8 us, and the engine may then
      // use at most 4.
      const double gstPerPacket = static_cast<double>(fullUs - startUs) / static_cast<double>(video.size());
      std::printf(
          "gstreamer (pcapparse ! rtpjitterbuffer latency=0 ! rtph264depay, median of 3 runs): CPU %.2f "
          "us/packet "
          "(process %.0f ms, minus %.0f ms start-up), wall %.0f ms\n",
          gstPerPacket, fullUs / 1000.0, startUs / 1000.0, wall / 1000);
      std::printf(
          "aim: engine CPU per packet at most half of GStreamer's: %s (%.2f vs %.2f us); p99 under 1 ms: "
          "%s\n",
          worstPerPacket <= gstPerPacket / 2 ? "met" : "MISSED", worstPerPacket, gstPerPacket / 2,
          worstP99 < 1000 ? "met" : "MISSED");
    }
  }
  // Failure means an engine run with undelivered frames or a GStreamer run that did not work. The
  // aims are only printed and do not change the exit code.
  return ok ? 0 : 1;
}
