// Video under packet loss through the whole engine. A sender logs in and sets up a cast with
// RTCP on, then sends FFmpeg's H.264 RTP at the pace of its RTP clock through a relay that
// drops a seeded 5 % of the packets and answers every NACK. Printed per run: frames delivered,
// drops NACKed, the lag from a frame's last packet (original or resent) to `onVideoFrame`, and
// key-frame requests per second. A last run has the sender ignore the NACKs of one packet:
// the time from the give-up to the first key-frame request, and the requests per second after.
// Then a sender a round trip away (0, 60, 120, 200 ms): each NACK answered once, that long
// after it arrived, at 640x360 (about one packet a frame), 1080p60 at 20 Mbit/s and 2160p30 at
// 40 Mbit/s; and at 1080p60 and 640x360 with the NACKs of one packet ignored: the time from
// that packet's loss to the first key-frame request.
//   loss_bench [--seconds S] [--rtt-seconds S] [--loss PERCENT] [--seed N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ovixcast.h"
#include "sender_client/media_capture.h"
#include "sender_client/media_relay.h"
#include "sender_client/sender_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;

constexpr int32_t kEnginePort = 8188;
constexpr uint16_t kUdpSignallingPort = 8190;  // the engine's UDP signalling: listen port + 2

struct Delivery {
  uint32_t timestamp;
  Clock::time_point at;
};

std::mutex g_lock;
std::vector<Delivery> g_delivered;
// When the engine logged that it gave up a loss the sender did not repair.
std::vector<Clock::time_point> g_giveUps;
std::atomic<int> g_closed{0};

OvixCastCallbacks recordingTable() {
  OvixCastCallbacks t{};
  t.onSessionOpen = [](int32_t, const OvixCastSessionInfo*) { return true; };
  t.onSessionClose = [](int32_t) { ++g_closed; };
  t.onVideoFrame = [](int32_t, const uint8_t*, uint32_t, uint64_t us) {
    const Clock::time_point now = Clock::now();
    // The engine gives floor(unwrapped RTP time × 100 / 9) µs.
    const auto ts = static_cast<uint32_t>((us * 9 + 99) / 100);
    std::lock_guard<std::mutex> g(g_lock);
    g_delivered.push_back({ts, now});
  };
  return t;
}

uint32_t be32(const std::string& p, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[at + 2])) << 8 | static_cast<uint8_t>(p[at + 3]);
}
uint16_t seqOf(const std::string& p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[2]) << 8 | static_cast<uint8_t>(p[3]));
}
bool markerOf(const std::string& p) { return (static_cast<uint8_t>(p[1]) & 0x80) != 0; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
  return v[at];
}

std::unique_ptr<SenderClient> loggedIn() {
  return SenderClient::loggedIn(Transport::Udp, kUdpSignallingPort, 300ms, 50ms);
}

struct Run {
  std::string name;
  int width, height, gop;
  std::string rate;  // FFmpeg's -b:v
  bool ignoreOne;    // one packet whose NACKs the sender ignores
  int fps = 30;
  int rttMs = -1;      // resends this long after their NACK, each NACK answered once; -1: every
                       // copy of a NACK answered at once, and an ignored packet is the only loss
  bool rich = false;   // FFmpeg's testsrc2, which keeps to the rate, instead of testsrc
  double seconds = 0;  // 0: the --seconds of the command line
};

struct Result {
  size_t frames = 0, delivered = 0, drops = 0, dropsNacked = 0, dropsInDeliveredFrames = 0,
         dropsSuperseded = 0, requests = 0;
  double lagP50 = 0, lagP99 = 0, requestsPerSecond = 0, packetsPerFrame = 0;
  double giveUpToRequestMs = -1, requestsPerSecondAfter = -1, lossToRequestMs = -1;
  double share() const { return 100.0 * static_cast<double>(delivered) / static_cast<double>(frames); }
};

// FFmpeg's RTP of one source, made once for every run that sends it.
const std::vector<std::string>& capture(const std::string& source) {
  static std::map<std::string, std::vector<std::string>> made;
  auto it = made.find(source);
  // Encoding runs faster than real time; the limit is for a machine busy with other work.
  if (it == made.end())
    it = made.emplace(source, sender_client::captureRtp(source, std::chrono::seconds(600))).first;
  return it->second;
}

bool runOne(const Run& run, double seconds, double lossPercent, unsigned seed, Result* out) {
  if (run.seconds > 0) seconds = run.seconds;
  const std::string source = "-f lavfi -i " + std::string(run.rich ? "testsrc2" : "testsrc") +
                             "=size=" + std::to_string(run.width) + "x" + std::to_string(run.height) +
                             ":rate=" + std::to_string(run.fps) + " -t " + std::to_string(seconds) +
                             " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -threads " +
                             std::string(run.rich ? "4" : "2") + " -g " + std::to_string(run.gop) + " -b:v " +
                             run.rate + " -maxrate " + run.rate + " -bufsize " + run.rate +
                             " -x264-params repeat-headers=1 -payload_type 96 -f rtp";
  const std::vector<std::string>& packets = capture(source);
  if (packets.size() < 20) {
    std::fprintf(stderr, "%s: FFmpeg gave %zu packets\n", run.name.c_str(), packets.size());
    return false;
  }
  // Offsets by the 90 kHz clock; the frames and which packets are lost.
  std::vector<int64_t> offsetUs;
  std::set<uint32_t> frames;
  const uint32_t ts0 = be32(packets.front(), 4);
  for (const std::string& p : packets) {
    offsetUs.push_back(static_cast<int64_t>(static_cast<int32_t>(be32(p, 4) - ts0)) * 100 / 9);
    frames.insert(be32(p, 4));
  }
  std::set<uint16_t> dropped;
  uint16_t ignored = 0;
  if (run.ignoreOne && run.rttMs < 0) {
    // A delta frame of one packet a quarter into the stream.
    for (size_t i = packets.size() / 4; i + 1 < packets.size(); ++i) {
      if (markerOf(packets[i - 1]) && markerOf(packets[i])) {
        ignored = seqOf(packets[i]);
        dropped.insert(ignored);
        break;
      }
    }
  } else {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0, 100);
    // Not the first packets, before the receiver has its first frame, nor the last, which no
    // later packet reveals as lost.
    for (size_t i = 5; i + 1 < packets.size(); ++i)
      if (uniform(random) < lossPercent) dropped.insert(seqOf(packets[i]));
    if (run.ignoreOne) {
      // A packet half into the stream that the next one, sent with it, shows lost.
      for (size_t i = packets.size() / 2; i + 1 < packets.size(); ++i) {
        if (!markerOf(packets[i]) && !dropped.count(seqOf(packets[i + 1]))) {
          ignored = seqOf(packets[i]);
          dropped.insert(ignored);
          break;
        }
      }
    }
  }

  auto sender = loggedIn();
  if (!sender) {
    std::fprintf(stderr, "%s: no login\n", run.name.c_str());
    return false;
  }
  SetupParams params;
  params.vTranFt = 1;  // RTCP: NACK and key-frame requests
  params.playerMode = 0;
  sender_client::VideoFormat format;
  format.width = run.width;
  format.height = run.height;
  format.framerate = format.max_framerate = run.fps;
  params.vMedia = format;
  auto answer = sender->setup(params);
  if (!answer || answer->intValue("error") != 0) {
    std::fprintf(stderr, "%s: setup refused\n", run.name.c_str());
    return false;
  }
  const auto vport = static_cast<uint16_t>(answer->intValue("vport"));
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_delivered.clear();
    g_giveUps.clear();
  }

  std::mutex sendLock;
  std::map<uint32_t, std::vector<Clock::time_point>> sentAt;  // by RTP timestamp
  sender_client::MediaRelay relay;
  if (run.rttMs >= 0) relay.setResendDelay(std::chrono::milliseconds(run.rttMs));
  if (!relay.start(vport)) return false;
  relay.sendRtcpHello();
  std::this_thread::sleep_for(50ms);
  Clock::time_point ignoredLostAt{};
  relay.setLoss([&](size_t, const std::string& p) {
    if (run.ignoreOne && seqOf(p) == ignored) ignoredLostAt = Clock::now();
    return dropped.count(seqOf(p)) != 0;
  });
  relay.setResend([&](uint16_t seq) { return !run.ignoreOne || seq != ignored; });
  relay.setSendObserver([&](const std::string& p, bool) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> g(sendLock);
    sentAt[be32(p, 4)].push_back(now);
  });

  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < packets.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(offsetUs[i]));
    relay.send({packets[i]}, 0us);
  }
  const Clock::time_point lastSent = Clock::now();
  std::this_thread::sleep_for(1500ms);
  relay.stop();
  const std::vector<sender_client::MediaRelay::Feedback> feedback = relay.feedback();
  std::vector<Delivery> delivered;
  std::vector<Clock::time_point> giveUps;
  {
    std::lock_guard<std::mutex> g(g_lock);
    delivered = g_delivered;
    giveUps = g_giveUps;
  }
  const int closedBefore = g_closed.load();
  sender->hangup(300ms);
  for (int i = 0; i < 100 && g_closed.load() == closedBefore; ++i) std::this_thread::sleep_for(10ms);

  Result r;
  r.frames = frames.size();
  r.packetsPerFrame = static_cast<double>(packets.size()) / static_cast<double>(frames.size());
  std::set<uint32_t> seen;
  std::vector<double> lags;
  for (const Delivery& d : delivered) {
    if (!frames.count(d.timestamp) || !seen.insert(d.timestamp).second) continue;
    // The latest send of one of its packets before the hand-off.
    Clock::time_point last{};
    bool any = false;
    for (const Clock::time_point t : sentAt[d.timestamp]) {
      if (t <= d.at && (!any || t > last)) last = t, any = true;
    }
    if (any) lags.push_back(ms(d.at - last));
  }
  r.delivered = seen.size();
  r.lagP50 = percentile(lags, 50);
  r.lagP99 = percentile(lags, 99);
  std::set<uint16_t> nacked;
  std::vector<Clock::time_point> firs;
  for (const auto& f : feedback) {
    if (f.fir) firs.push_back(f.at);
    for (uint16_t s : f.nacked) nacked.insert(s);
  }
  r.drops = dropped.size();
  for (const std::string& p : packets) {
    const uint16_t s = seqOf(p);
    if (!dropped.count(s)) continue;
    if (nacked.count(s)) {
      ++r.dropsNacked;
    } else if (seen.count(be32(p, 4))) {
      ++r.dropsInDeliveredFrames;  // e.g. parameter sets ahead of a key frame that was complete without them
    } else {
      ++r.dropsSuperseded;  // its frame was dropped as old when the key frame behind it was handed on
    }
  }

  r.requests = firs.size();
  r.requestsPerSecond = static_cast<double>(firs.size()) / (ms(lastSent - start) / 1000.0);
  if (run.ignoreOne) {
    for (const Clock::time_point t : firs) {
      if (t < ignoredLostAt) continue;
      r.lossToRequestMs = ms(t - ignoredLostAt);
      break;
    }
  }
  if (run.ignoreOne && !giveUps.empty()) {
    const Clock::time_point giveUp = giveUps.front();
    for (const Clock::time_point t : firs) {
      if (t < giveUp) continue;
      r.giveUpToRequestMs = ms(t - giveUp);
      size_t after = 0;
      for (const Clock::time_point u : firs) after += u >= t && u <= lastSent;
      const double window = ms(lastSent - t) / 1000.0;
      if (window > 1) r.requestsPerSecondAfter = static_cast<double>(after - 1) / window;
      break;
    }
  }
  *out = r;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  double rttSeconds = 10;
  double lossPercent = 5;
  unsigned seed = 29;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (a == "--rtt-seconds")
      rttSeconds = std::atof(argv[i + 1]);
    else if (a == "--loss")
      lossPercent = std::atof(argv[i + 1]);
    else if (a == "--seed")
      seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }

  OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = 3;
  cfg.listenPort = kEnginePort;
  cfg.maxSessions = 1;
  cfg.maxResolution = 3;
  cfg.maxFrameRate = 60;
  std::strncpy(cfg.deviceName, "Loss", sizeof(cfg.deviceName) - 1);
  cfg.callbacks = recordingTable();
  SetOvixCastTraceCallback([](const char* line) {
    if (std::strstr(line, "were not resent: asking for a key frame") == nullptr) return;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> g(g_lock);
    g_giveUps.push_back(now);
  });
  if (InitOvixCast(&cfg) != 0) {
    std::fprintf(stderr, "InitOvixCast failed\n");
    return 1;
  }

  const Run runs[] = {
      {"640x360 30 fps GOP 30", 640, 360, 30, "300k", false},
      {"640x360 30 fps GOP 600", 640, 360, 600, "300k", false},
      {"1280x720 30 fps 4 Mbit/s", 1280, 720, 30, "4M", false},
      {"640x360 GOP 600, one loss never resent", 640, 360, 600, "300k", true},
  };
  bool met = true;
  std::printf("loss: %.0f %% of the packets dropped (seed %u), every NACK answered, %.0f s a run\n",
              lossPercent, seed, seconds);
  for (const Run& run : runs) {
    Result r;
    if (!runOne(run, seconds, lossPercent, seed, &r)) {
      met = false;
      continue;
    }
    const double share = r.share();
    std::printf(
        "%s (%.1f packets/frame): frames %zu/%zu (%.1f %%), drops NACKed %zu/%zu, lag p50 %.1f ms p99 %.1f "
        "ms, "
        "key-frame requests %.2f/s\n",
        run.name.c_str(), r.packetsPerFrame, r.delivered, r.frames, share, r.dropsNacked, r.drops, r.lagP50,
        r.lagP99, r.requestsPerSecond);
    if (r.dropsNacked != r.drops)
      std::printf(
          "    not NACKed: %zu in frames handed on without them, %zu in frames dropped as old behind a key "
          "frame\n",
          r.dropsInDeliveredFrames, r.dropsSuperseded);
    if (run.ignoreOne) {
      std::printf("    give-up -> first key-frame request %.1f ms, then %.2f requests/s\n",
                  r.giveUpToRequestMs, r.requestsPerSecondAfter);
      met = met && r.giveUpToRequestMs >= 0 && r.giveUpToRequestMs <= 100 && r.requestsPerSecondAfter >= 0 &&
            r.requestsPerSecondAfter <= 2.0;
    } else {
      met = met && share >= 99.0 && r.dropsNacked == r.drops && r.lagP50 <= 5 && r.lagP99 <= 100;
    }
  }
  std::printf(
      "aims (>= 99 %% delivered, every drop NACKed, lag p50 <= 5 ms p99 <= 100 ms, first request <= 100 ms "
      "after the give-up, <= 2 requests/s): %s\n",
      met ? "met" : "NOT met");

  // A sender a round trip away.
  std::vector<Run> far;
  for (const int rtt : {0, 60, 120, 200}) {
    far.push_back({"640x360 30 fps", 640, 360, 600, "250k", false, 30, rtt, false, rttSeconds});
    far.push_back({"1080p60 20 Mbit/s", 1920, 1080, 600, "20M", false, 60, rtt, true, rttSeconds});
    far.push_back({"2160p30 40 Mbit/s", 3840, 2160, 600, "40M", false, 30, rtt, true, rttSeconds});
  }
  for (const int rtt : {0, 60, 120, 200}) {
    far.push_back(
        {"1080p60 20 Mbit/s, one packet ignored", 1920, 1080, 600, "20M", true, 60, rtt, true, rttSeconds});
    far.push_back(
        {"640x360 30 fps, one packet ignored", 640, 360, 600, "250k", true, 30, rtt, false, rttSeconds});
  }
  bool farMet = true;
  std::printf(
      "\nloss with a sender a round trip away: %.0f %% dropped (seed %u), each NACK answered once one round "
      "trip "
      "after it, %.0f s a run\n",
      lossPercent, seed, rttSeconds);
  std::printf("%-38s %6s %8s %10s %15s %13s %10s %10s %s\n", "run", "rtt ms", "pkt/frm", "frames %",
              "drops NACKed", "lag p50/p99", "requests", "loss->req", "aim");
  for (const Run& run : far) {
    Result r;
    if (!runOne(run, seconds, lossPercent, seed, &r)) {
      farMet = false;
      continue;
    }
    const double share = r.share();
    // With one packet ignored the rest of the stream waits for a key frame that never comes
    // (the capture has none): only the time to the request counts.
    bool ok = share >= 99.0 && r.dropsNacked == r.drops;
    std::string toRequest = "-";
    if (run.ignoreOne) {
      const double bound = std::max(250.0, 3.0 * run.rttMs);
      ok = r.lossToRequestMs >= 0 && r.lossToRequestMs <= bound;
      char text[32];
      std::snprintf(text, sizeof(text), "%.0f ms", r.lossToRequestMs);
      toRequest = text;
    } else {
      ok = ok && r.requests == 0;
    }
    farMet = farMet && ok;
    char drops[32], lag[32];
    std::snprintf(drops, sizeof(drops), "%zu/%zu", r.dropsNacked, r.drops);
    std::snprintf(lag, sizeof(lag), "%.0f/%.0f ms", r.lagP50, r.lagP99);
    std::printf("%-38s %6d %8.1f %10.1f %15s %13s %10zu %10s %s\n", run.name.c_str(), run.rttMs,
                r.packetsPerFrame, share, drops, lag, r.requests, toRequest.c_str(), ok ? "met" : "NOT met");
    if (r.dropsNacked != r.drops)
      std::printf(
          "    not NACKed: %zu in frames handed on without them, %zu in frames dropped behind a key frame\n",
          r.dropsInDeliveredFrames, r.dropsSuperseded);
    std::fflush(stdout);
  }
  std::printf(
      "aims (>= 99 %% of the frames, every drop NACKed, no key-frame request; with one packet ignored the "
      "first "
      "request within max(250 ms, 3 x round trip) of its loss): %s\n",
      farMet ? "met" : "NOT met");
  met = met && farMet;
  UninitOvixCast();
  std::printf(
      "aims (>= 99 %% delivered, every drop NACKed, lag p50 <= 5 ms p99 <= 100 ms, first request <= 100 ms "
      "after the give-up, <= 2 requests/s): %s\n",
      met ? "met" : "NOT met");
  return met ? 0 : 1;
}
