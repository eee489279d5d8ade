// Hostile media loads against one real cast through the whole engine. The cast sends H.264 RTP
// video (with RTCP) and AAC audio from 127.0.0.1 at the pace of their clocks; each load sends
// its datagrams from another port of that address, which UDP does not tell apart. For every
// load: the process's RSS, the reactor's longest pass (the lateness of a 5 ms timer on
// "cm.iothread"), the login round trip from another address, and the real cast's frames per
// second during the load and after it (video, audio, cursor), with the time until video is back.
// The jump-then-loss load also measures how soon a real loss after one packet +32,767 ahead is
// NACKed; forged-rtt, on a second call, how soon a loss the cast never resends brings a key-frame
// request after one XR report with a huge round trip; dtls-cookieless how long the sender's DTLS
// client takes behind ports that keep asking without the cookie.
//   hostile_media_run CAPTURE.pcap [--seconds S] [--load NAME ...]
#include <ace/Event_Handler.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/media/common/media_timer_scheduler.h"
#include "ovixcast.h"
#include "rtp_capture_file.h"
#include "sender_client/dtls_client.h"
#include "sender_client/media_capture.h"
#include "sender_client/sender_client.h"
#include "sender_client/sender_messages.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;

constexpr int32_t kEnginePort = 8188;
constexpr uint16_t kUdpSignallingPort = 8190;
constexpr int kBucketMs = 100;
// The SSRC of the real cast's own RTCP reports.
constexpr uint32_t kCastRtcpSsrc = 0x0BADCAFE;

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double rssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

uint16_t be16(const Bytes& p, size_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); }
uint32_t be32(const Bytes& p, size_t at) {
  return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
         static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
}
void put16(Bytes& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
void put32(Bytes& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

Bytes rtp(uint8_t payloadType, uint16_t seq, uint32_t ts, uint32_t ssrc, const Bytes& payload) {
  Bytes p(12 + payload.size(), 0);
  p[0] = 0x80;
  p[1] = payloadType;
  put16(p, 2, seq);
  put32(p, 4, ts);
  put32(p, 8, ssrc);
  std::copy(payload.begin(), payload.end(), p.begin() + 12);
  return p;
}

// A PPS NAL unit with the given id, for SPS 0 (Exp-Golomb fields, then the stop bit).
Bytes pps(uint32_t id) {
  std::vector<bool> bits;
  auto ue = [&](uint32_t v) {
    const uint32_t x = v + 1;
    int n = 0;
    while ((x >> n) > 1) ++n;
    for (int i = 0; i < n; ++i) bits.push_back(false);
    for (int i = n; i >= 0; --i) bits.push_back((x >> i) & 1);
  };
  ue(id);
  ue(0);                                         // seq_parameter_set_id
  bits.push_back(false);                         // entropy_coding_mode_flag
  bits.push_back(false);                         // bottom_field_pic_order_in_frame_present_flag
  ue(0);                                         // num_slice_groups_minus1
  ue(0);                                         // num_ref_idx_l0_default_active_minus1
  ue(0);                                         // num_ref_idx_l1_default_active_minus1
  bits.push_back(false);                         // weighted_pred_flag
  bits.push_back(false), bits.push_back(false);  // weighted_bipred_idc
  ue(0), ue(0), ue(0);                           // pic_init_qp, pic_init_qs, chroma_qp_index_offset (se 0)
  bits.push_back(true);                          // deblocking_filter_control_present_flag
  bits.push_back(false), bits.push_back(false);
  bits.push_back(true);  // rbsp stop bit
  while (bits.size() % 8) bits.push_back(false);
  Bytes out = {0x68};
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>(b << 1 | bits[i + j]);
    out.push_back(b);
  }
  return out;
}

class UdpSocket {
 public:
  UdpSocket(uint32_t hostOrderIp = INADDR_LOOPBACK) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrderIp);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int big = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
  }
  ~UdpSocket() { ::close(fd_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  void sendTo(uint16_t port, const Bytes& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Frames the application saw, by player id.
std::mutex g_lock;
std::map<int32_t, uint64_t> g_video, g_audio, g_cursor;
std::vector<int32_t> g_opened;

OvixCastCallbacks countingTable() {
  OvixCastCallbacks t{};
  t.onSessionOpen = [](int32_t id, const OvixCastSessionInfo*) {
    std::lock_guard<std::mutex> g(g_lock);
    g_opened.push_back(id);
    return true;
  };
  t.onVideoFrame = [](int32_t id, const uint8_t*, uint32_t, uint64_t) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_video[id];
  };
  t.onAudioFrame = [](int32_t id, const uint8_t*, uint32_t, uint64_t) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_audio[id];
  };
  t.onCursorPosition = [](int32_t id, uint16_t, uint16_t) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_cursor[id];
  };
  return t;
}

// Lateness of a 5 ms timer on the engine's reactor: how long one pass kept it from running.
class ReactorProbe : public ACE_Event_Handler {
 public:
  static constexpr int64_t kIntervalUs = 5000;
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    const int64_t now = nowUs();
    if (last_ != 0) {
      const int64_t late = now - last_ - kIntervalUs;
      int64_t seen = worst_.load();
      while (late > seen && !worst_.compare_exchange_weak(seen, late)) {
      }
    }
    last_ = now;
    return 0;
  }
  int64_t takeWorstUs() { return worst_.exchange(0); }

 private:
  int64_t last_ = 0;  // on "cm.iothread" only
  std::atomic<int64_t> worst_{0};
};

// Login round trips from 127.0.0.2 every 200 ms; the worst since the last read.
class LoginProbe {
 public:
  LoginProbe() : thread_([this] { run(); }) {}
  ~LoginProbe() {
    stop_ = true;
    thread_.join();
  }
  int64_t takeWorstUs() { return worst_.exchange(0); }

 private:
  void run() {
    UdpSocket sock(0x7F000002);
    int seq = 1;
    while (!stop_) {
      const std::string text = sender_client::messageText(sender_client::loginMessage(seq++, {}));
      const int64_t start = nowUs();
      sock.sendTo(kUdpSignallingPort, Bytes(text.begin(), text.end()));
      int64_t took = 3000000;
      while (nowUs() - start < 3000000) {
        pollfd p{sock.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(sock.fd(), buffer, sizeof(buffer), 0);
        if (n > 0 && std::string(buffer, static_cast<size_t>(n)).find("login_rsp") != std::string::npos) {
          took = nowUs() - start;
          break;
        }
      }
      int64_t seen = worst_.load();
      while (took > seen && !worst_.compare_exchange_weak(seen, took)) {
      }
      std::this_thread::sleep_for(200ms);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> worst_{0};
  std::thread thread_;
};

struct Paced {
  int64_t offsetUs;
  Bytes bytes;
};

// One medium of the real cast, looped with continuous sequence numbers and timestamps.
struct Stream {
  std::vector<Paced> packets;
  uint32_t clockRate = 90000;
  int64_t lengthUs = 0;
  std::atomic<uint32_t> seq{0}, ts{0}, ssrc{0};
};

std::vector<Paced> pace(const std::vector<Bytes>& packets, uint8_t payloadType, uint32_t clockRate) {
  std::vector<Paced> out;
  bool first = true;
  uint32_t ts0 = 0;
  for (const Bytes& p : packets) {
    if (p.size() < 13 || (p[1] & 0x7f) != payloadType) continue;
    const uint32_t ts = be32(p, 4);
    if (first) ts0 = ts, first = false;
    out.push_back({static_cast<int64_t>(static_cast<int32_t>(ts - ts0)) * 1000000 / clockRate, p});
  }
  return out;
}

// The real cast: video and audio paced by their clocks, an RTCP report every second, and the
// receiver's RTCP counted where it arrives.
class RealCast {
 public:
  RealCast(Stream& video, Stream& audio, Stream& cursor, uint16_t vport, uint16_t aport, uint16_t mport)
      : video_(video), audio_(audio), cursor_(cursor), vport_(vport), aport_(aport), mport_(mport) {
    threads_.emplace_back([this] { send(video_, videoSock_, vport_); });
    threads_.emplace_back([this] { send(audio_, audioSock_, aport_); });
    if (mport_ != 0) threads_.emplace_back([this] { send(cursor_, cursorSock_, mport_); });
    threads_.emplace_back([this] { rtcp(); });
  }
  ~RealCast() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  uint64_t rtcpReceived() const { return rtcpReceived_.load(); }
  // The video packet with this number is not sent; returns when it would have been sent, or
  // the epoch when the cast stopped first.
  Clock::time_point lose(uint16_t seq) {
    {
      std::lock_guard<std::mutex> g(lossLock_);
      lostAt_ = Clock::time_point{};
      lose_ = seq;
    }
    for (int i = 0; i < 1000 && !stop_; ++i) {
      {
        std::lock_guard<std::mutex> g(lossLock_);
        if (lostAt_ != Clock::time_point{}) return lostAt_;
      }
      std::this_thread::sleep_for(1ms);
    }
    return Clock::time_point{};
  }
  // When a NACK first named this number at or after `from`; the epoch when none did.
  Clock::time_point nackedAt(uint16_t seq, Clock::time_point from) {
    std::lock_guard<std::mutex> g(lossLock_);
    for (const auto& [at, nacked] : nacks_) {
      if (at >= from && nacked == seq) return at;
    }
    return Clock::time_point{};
  }
  // When the receiver first asked for a key frame (PLI or FIR) at or after `from`; the epoch when
  // it did not.
  Clock::time_point keyFrameRequestAt(Clock::time_point from) {
    std::lock_guard<std::mutex> g(lossLock_);
    for (const Clock::time_point& at : keyFrameRequests_) {
      if (at >= from) return at;
    }
    return Clock::time_point{};
  }
  // The SSRC the receiver's reports come from; 0 before the first.
  uint32_t receiverSsrc() const { return receiverSsrc_.load(); }

 private:
  void send(Stream& s, UdpSocket& sock, uint16_t port) {
    const auto begin = Clock::now();
    const uint16_t seqSpan =
        static_cast<uint16_t>(be16(s.packets.back().bytes, 2) - be16(s.packets.front().bytes, 2) + 1);
    const uint32_t tsSpan = static_cast<uint32_t>((s.lengthUs * s.clockRate) / 1000000);
    for (uint32_t loop = 0; !stop_; ++loop) {
      for (const Paced& p : s.packets) {
        if (stop_) return;
        std::this_thread::sleep_until(begin + std::chrono::microseconds(loop * s.lengthUs + p.offsetUs));
        Bytes b = p.bytes;
        const uint16_t seq = static_cast<uint16_t>(be16(b, 2) + loop * seqSpan);
        const uint32_t ts = be32(b, 4) + loop * tsSpan;
        put16(b, 2, seq);
        put32(b, 4, ts);
        s.seq = seq;
        s.ts = ts;
        if (&s == &video_) {
          std::lock_guard<std::mutex> g(lossLock_);
          if (lose_ >= 0 && seq == lose_) {
            lose_ = -1;
            lostAt_ = Clock::now();
            continue;
          }
        }
        sock.sendTo(port, b);
      }
    }
  }
  void rtcp() {
    Bytes report = {0x80, 201, 0x00, 0x01, 0, 0, 0, 0};
    put32(report, 4, kCastRtcpSsrc);
    auto next = Clock::now();
    while (!stop_) {
      if (Clock::now() >= next) {
        rtcpSock_.sendTo(static_cast<uint16_t>(vport_ + 1), report);
        next += 1s;
      }
      pollfd p{rtcpSock_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        uint8_t buffer[2048];
        ssize_t n = 0;
        while ((n = ::recv(rtcpSock_.fd(), buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
          ++rtcpReceived_;
          recordFeedback(Bytes(buffer, buffer + n));
        }
      }
    }
  }

  void recordFeedback(const Bytes& d) {
    const auto now = Clock::now();
    for (size_t at = 0; at + 4 <= d.size();) {
      const size_t size = (static_cast<size_t>(be16(d, at + 2)) + 1) * 4;
      if (at + size > d.size() || size < 8) return;
      if (d[at + 1] >= 201 && d[at + 1] <= 206 && receiverSsrc_ == 0) receiverSsrc_ = be32(d, at + 4);
      if (d[at + 1] == 206 && ((d[at] & 0x1f) == 1 || (d[at] & 0x1f) == 4)) {
        std::lock_guard<std::mutex> g(lossLock_);
        keyFrameRequests_.push_back(now);
      }
      if (d[at + 1] == 205 && (d[at] & 0x1f) == 1) {
        for (size_t f = at + 12; f + 4 <= at + size; f += 4) {
          const uint16_t pid = be16(d, f), blp = be16(d, f + 2);
          std::lock_guard<std::mutex> g(lossLock_);
          nacks_.emplace_back(now, pid);
          for (int bit = 0; bit < 16; ++bit)
            if (blp & (1 << bit)) nacks_.emplace_back(now, static_cast<uint16_t>(pid + bit + 1));
        }
      }
      at += size;
    }
  }

  Stream& video_;
  Stream& audio_;
  Stream& cursor_;
  std::mutex lossLock_;
  int32_t lose_ = -1;
  Clock::time_point lostAt_{};
  std::vector<std::pair<Clock::time_point, uint16_t>> nacks_;
  std::vector<Clock::time_point> keyFrameRequests_;
  std::atomic<uint32_t> receiverSsrc_{0};
  uint16_t vport_, aport_, mport_;
  UdpSocket videoSock_, audioSock_, cursorSock_, rtcpSock_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rtcpReceived_{0};
  std::vector<std::thread> threads_;
};

std::unique_ptr<SenderClient> loggedIn() {
  return SenderClient::loggedIn(Transport::Udp, kUdpSignallingPort, 300ms, 50ms);
}

struct Context {
  Stream* video;
  Stream* audio;
  Stream* cursor;
  uint16_t vport, aport, mport;
  double seconds;
  const std::vector<Paced>* tcpVideo;
  // Frames a second call of the load (TCP, DTLS) delivered; -1 without one.
  std::atomic<int64_t>* secondCallFrames;
  RealCast* cast;
  // Set by a load that measures an aim of its own and misses it.
  std::atomic<bool>* missed;
};

uint64_t framesOfNewestCall() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_opened.size() < 2) return 0;
  return g_video[g_opened.back()];
}

// A second call set up with these parameters; null when refused. The engine's ports for it in
// *vport and, when asked, *aport.
std::unique_ptr<SenderClient> secondCall(const SetupParams& params, uint16_t* vport,
                                         uint16_t* aport = nullptr) {
  auto sender = loggedIn();
  if (!sender) return nullptr;
  auto answer = sender->setup(params);
  if (!answer || answer->intValue("error") != 0) {
    std::printf("second call: setup refused\n");
    return nullptr;
  }
  *vport = static_cast<uint16_t>(answer->intValue("vport"));
  if (aport) *aport = static_cast<uint16_t>(answer->intValue("aport"));
  return sender;
}

// A second call with the given video transport.
std::unique_ptr<SenderClient> secondCall(int vtranType, int playerMode, uint16_t* vport) {
  SetupParams params;
  params.vtranType = vtranType;
  params.playerMode = playerMode;
  params.mac = "02:00:00:00:02:0" + std::to_string(vtranType);
  return secondCall(params, vport);
}

// Sends make(i) for i = 0, 1, ... at `rate` a second until the load's time is up.
void flood(const Context& c, double rate, const std::function<std::pair<uint16_t, Bytes>(uint64_t)>& make) {
  UdpSocket sock;
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6));
  uint64_t sent = 0;
  for (auto now = begin; now < end; now = Clock::now()) {
    const uint64_t due = static_cast<uint64_t>(std::chrono::duration<double>(now - begin).count() * rate);
    for (; sent < due; ++sent) {
      auto [port, bytes] = make(sent);
      sock.sendTo(port, bytes);
    }
    std::this_thread::sleep_for(1ms);
  }
}

void holdFor(const Context& c) {
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6)));
}

// Now as the middle 32 bits of an NTP time (16.16 seconds), the engine's clock being the wall clock.
uint32_t compactNtpNow() {
  const auto us = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  const uint64_t seconds = us / 1000000 + 2208988800ull;
  const uint64_t fraction = ((us % 1000000) << 32) / 1000000;
  return static_cast<uint32_t>((seconds & 0xFFFF) << 16 | fraction >> 16);
}

// An empty receiver report of the cast and an XR whose DLRR block, for the receiver's SSRC, makes
// the round trip `roundTrip` (16.16 seconds): the last RR that far back, no delay since.
Bytes roundTripReport(uint32_t receiverSsrc, uint32_t roundTrip) {
  Bytes p = {0x80, 201, 0x00, 0x01, 0, 0, 0, 0,                           // RR, no blocks
             0x80, 207, 0x00, 0x05, 0, 0, 0, 0,                           // XR
             5,    0,   0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // DLRR: SSRC, LRR, DLRR
  put32(p, 4, kCastRtcpSsrc);
  put32(p, 12, kCastRtcpSsrc);
  put32(p, 20, receiverSsrc);
  put32(p, 24, std::max<uint32_t>(1, compactNtpNow() - roundTrip));  // an LRR of 0 means none
  return p;
}

// Loses a video packet, which the cast never resends, between 0.5 s after a key frame of the cast
// (its loop starts with the only one) and 4 s before the next, in a loop no loss came in before,
// so the key frame has healed the last one: milliseconds until the receiver asks for a key
// frame, -1 when it does not within 3.5 s.
double lossToKeyFrameMs(RealCast& cast, const Stream& video, Clock::time_point castBegin, int64_t* lastLoop) {
  const auto loop = std::chrono::microseconds(video.lengthUs);
  const auto into = Clock::now() - castBegin;
  const auto intoLoop = into % loop;
  const int64_t index = into / loop;
  if (index == *lastLoop || intoLoop > loop - 4s) {
    std::this_thread::sleep_for(loop - intoLoop + 500ms);
    *lastLoop = index + 1;
  } else {
    if (intoLoop < 500ms) std::this_thread::sleep_for(500ms - intoLoop);
    *lastLoop = index;
  }
  const Clock::time_point lostAt = cast.lose(static_cast<uint16_t>(video.seq + 3));
  if (lostAt == Clock::time_point{}) return -1;
  while (Clock::now() < lostAt + 3500ms) {
    const Clock::time_point askedAt = cast.keyFrameRequestAt(lostAt);
    if (askedAt != Clock::time_point{})
      return std::chrono::duration<double, std::milli>(askedAt - lostAt).count();
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

// The capture's video over the DTLS client until `end`, with a heartbeat each second.
void castOverDtls(sender_client::DtlsClient& client, SenderClient& sender, const std::vector<Paced>& video,
                  Clock::time_point end) {
  auto lastBeat = Clock::now();
  while (Clock::now() < end) {
    const auto loopBegin = Clock::now();
    for (const Paced& p : video) {
      if (Clock::now() >= end) break;
      std::this_thread::sleep_until(loopBegin + std::chrono::microseconds(p.offsetUs));
      client.send(std::string(p.bytes.begin(), p.bytes.end()));
      if (Clock::now() - lastBeat >= 1s) {
        sender.heartbeat(100ms);
        lastBeat = Clock::now();
      }
    }
  }
}

using Load = std::function<void(const Context&)>;

std::vector<std::pair<std::string, Load>> loads() {
  std::vector<std::pair<std::string, Load>> out;
  out.reserve(16);
  out.emplace_back("seq-jump", [](const Context& c) {
    // 1,000 a second, each +32,767 ahead of the one before (the first of the stream).
    flood(c, 1000, [&](uint64_t i) {
      const auto seq = static_cast<uint16_t>(c.video->seq + 32767u * static_cast<uint32_t>(i + 1));
      return std::make_pair(c.vport, rtp(96, seq, c.video->ts, c.video->ssrc, {0x7C, 0x05, 0xAA, 0xBB}));
    });
  });
  out.emplace_back("jump-then-loss", [](const Context& c) {
    // One packet +32,767 ahead, then a real packet lost: how long until it is NACKed. A trial
    // every 250 ms.
    UdpSocket sock;
    std::vector<double> delays;
    int trials = 0, missedNacks = 0;
    const auto end = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6));
    while (Clock::now() + 750ms < end) {
      ++trials;
      const uint16_t seq = static_cast<uint16_t>(c.video->seq);
      sock.sendTo(c.vport, rtp(96, static_cast<uint16_t>(seq + 32767), c.video->ts, c.video->ssrc,
                               {0x41, 0x9a, 0x02, 0x04}));
      const Clock::time_point lostAt = c.cast->lose(static_cast<uint16_t>(seq + 3));
      std::this_thread::sleep_for(250ms);
      const Clock::time_point nackedAt = c.cast->nackedAt(static_cast<uint16_t>(seq + 3), lostAt);
      if (lostAt == Clock::time_point{} || nackedAt == Clock::time_point{}) {
        ++missedNacks;
      } else {
        delays.push_back(std::chrono::duration<double, std::milli>(nackedAt - lostAt).count());
      }
    }
    std::sort(delays.begin(), delays.end());
    const double worst = delays.empty() ? -1 : delays.back();
    std::printf(
        "%-18s %d trials: %zu losses NACKed, %d not within 250 ms; loss -> NACK median %.1f ms, worst %.1f "
        "ms\n",
        "jump-then-loss", trials, delays.size(), missedNacks, delays.empty() ? -1 : delays[delays.size() / 2],
        worst);
    if (missedNacks > 0 || worst > 100) *c.missed = true;
  });
  out.emplace_back("forged-rtt", [](const Context& c) {
    // A second call with RTCP, cast as the first one is but with a key frame only every 6 s (the
    // capture's are 8-11 frames apart and heal a loss by themselves), so the receiver's NACK
    // timing starts afresh: one RTCP XR whose DLRR makes the round trip 0x7000 s (28,672 s), then
    // real losses the cast never resends: how soon the receiver asks for a key frame. One loss
    // before the report shows the usual time; at least three after it, one per key frame.
    std::vector<Bytes> packets;
    for (const std::string& p : sender_client::captureRtp(
             "-f lavfi -i testsrc2=size=1280x720:rate=30 -t 6 -pix_fmt yuv420p -c:v libx264 "
             "-preset veryfast -tune zerolatency -threads 4 -b:v 2M -g 100000 -sc_threshold 0 "
             "-x264-params repeat-headers=1 -payload_type 96 -f rtp",
             std::chrono::seconds(120)))
      packets.emplace_back(p.begin(), p.end());
    Stream video, audio, cursor;
    video.packets = pace(packets, 96, 90000);
    if (video.packets.size() < 100) {
      std::printf("%-18s no long-GOP video\n", "forged-rtt");
      *c.missed = true;
      return;
    }
    video.lengthUs = video.packets.back().offsetUs + 33333;
    video.ssrc = be32(video.packets.front().bytes, 8);
    audio.packets = c.audio->packets;
    audio.clockRate = c.audio->clockRate;
    audio.lengthUs = c.audio->lengthUs;
    audio.ssrc = c.audio->ssrc.load();
    SetupParams params;
    params.vTranFt = 1;
    params.mac = "02:00:00:00:02:09";
    sender_client::VideoFormat format;
    format.width = 1280;
    format.height = 720;
    format.framerate = format.max_framerate = 30;
    params.vMedia = format;
    uint16_t vport = 0, aport = 0;
    auto sender = secondCall(params, &vport, &aport);
    if (!sender) {
      *c.missed = true;
      return;
    }
    const auto end = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6));
    std::atomic<bool> calling{true};
    std::thread beats([&] {
      while (calling) {
        sender->heartbeat(100ms);
        std::this_thread::sleep_for(1s);
      }
    });
    std::vector<double> delays;
    int trials = 0, unasked = 0;
    double usual = -1;
    {
      const auto castBegin = Clock::now();
      RealCast cast(video, audio, cursor, vport, aport, 0);
      std::this_thread::sleep_for(1500ms);  // the receiver hands frames on and knows where its RTCP goes
      int64_t lastLoop = -1;
      usual = lossToKeyFrameMs(cast, video, castBegin, &lastLoop);
      UdpSocket sock;
      sock.sendTo(static_cast<uint16_t>(vport + 1), roundTripReport(cast.receiverSsrc(), 0x70000000));
      // The module takes the round trip within 10 ms; the cast's next report, within 1 s, brings
      // the receiver's RTCP back to it.
      std::this_thread::sleep_for(1500ms);
      do {
        ++trials;
        const double took = lossToKeyFrameMs(cast, video, castBegin, &lastLoop);
        if (took < 0) {
          ++unasked;
        } else {
          delays.push_back(took);
        }
      } while (trials < 3 || Clock::now() + 6s < end);
    }
    calling = false;
    beats.join();
    *c.secondCallFrames = static_cast<int64_t>(framesOfNewestCall());
    sender->hangup(100ms);
    std::sort(delays.begin(), delays.end());
    const double worst = delays.empty() ? -1 : delays.back();
    auto ms = [](double v) {
      return v < 0 ? std::string("none") : std::to_string(static_cast<int>(v)) + " ms";
    };
    std::printf(
        "%-18s loss -> key-frame request before the report: %s; after it %d losses, %d with no request "
        "within 3.5 s: median %s, worst %s\n",
        "forged-rtt", ms(usual).c_str(), trials, unasked,
        ms(delays.empty() ? -1 : delays[delays.size() / 2]).c_str(), ms(worst).c_str());
    if (unasked > 0 || worst > 1000) *c.missed = true;
  });
  out.emplace_back("pps-flood", [](const Context& c) {
    // PPS ids 0..7,999, 1,000 a second, on new timestamps just ahead of the stream.
    flood(c, 1000, [&](uint64_t i) {
      return std::make_pair(c.vport, rtp(96 | 0x80, static_cast<uint16_t>(c.video->seq + 50 + i % 200),
                                         c.video->ts + 3000 * static_cast<uint32_t>(1 + i % 50),
                                         c.video->ssrc, pps(static_cast<uint32_t>(i % 8000))));
    });
  });
  out.emplace_back("ssrc-spoof", [](const Context& c) {
    // 65,000 SSRCs over the load.
    flood(c, 65000 / c.seconds, [&](uint64_t i) {
      return std::make_pair(c.vport, rtp(96 | 0x80, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 3000),
                                         0x50000000u + static_cast<uint32_t>(i), {0x41, 0x9a, 0x02, 0x04}));
    });
  });
  out.emplace_back("tiny-fragments", [](const Context& c) {
    // 420,000 FU-A start fragments of 1,400 per frame over 300 frames ahead of the stream.
    flood(c, 420000 / c.seconds, [&](uint64_t i) {
      return std::make_pair(c.vport, rtp(96, static_cast<uint16_t>(c.video->seq + 100 + i % 30000),
                                         c.video->ts + 3000 * static_cast<uint32_t>(1 + (i / 1400) % 300),
                                         c.video->ssrc, {0x7C, 0x81, 0x00}));
    });
  });
  out.emplace_back("far-future-idr", [](const Context& c) {
    // FU-A end fragments of an IDR 2^30 ticks ahead, 10,000 a second.
    flood(c, 10000, [&](uint64_t i) {
      return std::make_pair(c.vport, rtp(96 | 0x80, static_cast<uint16_t>(c.video->seq + 20 + i % 100),
                                         c.video->ts + (1u << 30), c.video->ssrc, {0x7C, 0x45, 0x11, 0x22}));
    });
  });
  out.emplace_back("reorder-jump", [](const Context& c) {
    // Ten audio packets 20,000 numbers ahead, and one cursor packet, once.
    UdpSocket sock;
    for (uint16_t k = 0; k < 10; ++k) {
      sock.sendTo(c.aport, rtp(37 | 0x80, static_cast<uint16_t>(c.audio->seq + 20000 + k), c.audio->ts,
                               c.audio->ssrc, Bytes(20, 0x21)));
    }
    if (c.mport != 0) {
      sock.sendTo(c.mport, rtp(0, static_cast<uint16_t>(c.cursor->seq + 20000), c.cursor->ts, c.cursor->ssrc,
                               {1, 0, 7, 0, 9, 0, 9}));
    }
    holdFor(c);
  });
  out.emplace_back("rtcp-junk", [](const Context& c) {
    // 16-byte non-RTCP datagrams to the RTCP port, 1,000 a second.
    flood(c, 1000,
          [&](uint64_t) { return std::make_pair(static_cast<uint16_t>(c.vport + 1), Bytes(16, 0x41)); });
  });
  out.emplace_back("tcp-const-ts", [](const Context& c) {
    // A second call with TCP video in player mode 2 whose timestamps never move.
    uint16_t vport = 0;
    auto sender = secondCall(1, 2, &vport);
    if (!sender) return;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(vport);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
      ::close(fd);
      return;
    }
    const auto begin = Clock::now();
    const int64_t total = static_cast<int64_t>(c.seconds * 1e6);
    auto lastBeat = begin;
    for (uint32_t loop = 0; Clock::now() - begin < std::chrono::microseconds(total); ++loop) {
      const int64_t loopUs = c.tcpVideo->back().offsetUs + 33333;
      for (const Paced& p : *c.tcpVideo) {
        const int64_t at = loop * loopUs + p.offsetUs;
        if (at >= total) break;
        std::this_thread::sleep_until(begin + std::chrono::microseconds(at));
        Bytes b = p.bytes;
        put32(b, 4, 0x12345678);
        Bytes record(8, 0);
        put32(record, 4, static_cast<uint32_t>(b.size()));
        record.insert(record.end(), b.begin(), b.end());
        if (::send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) break;
        if (Clock::now() - lastBeat > 1s) {
          sender->heartbeat(100ms);
          lastBeat = Clock::now();
        }
      }
    }
    ::close(fd);
    *c.secondCallFrames = static_cast<int64_t>(framesOfNewestCall());
    sender->hangup(100ms);
  });
  out.emplace_back("dtls-half", [](const Context& c) {
    // A second call with DTLS video: from another port of the sender's address a ClientHello,
    // the cookie round, then silence; then the sender's own client handshakes and casts.
    uint16_t vport = 0;
    auto sender = secondCall(2, 0, &vport);
    if (!sender) return;
    const auto begin = Clock::now();
    sender_client::DtlsClient stranger;
    int hellos = 0;
    stranger.setSendFilter([&](const uint8_t*, size_t) { return ++hellos <= 2; });
    stranger.open(vport);
    stranger.handshake(300ms);
    sender_client::DtlsClient client;
    client.open(vport);
    const auto end = begin + std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6));
    if (client.handshake(3s)) {
      castOverDtls(client, *sender, *c.tcpVideo, end);
    } else {
      std::this_thread::sleep_until(end);
    }
    *c.secondCallFrames = static_cast<int64_t>(framesOfNewestCall());
    sender->hangup(100ms);
  });
  out.emplace_back("dtls-cookieless", [](const Context& c) {
    // A second call with DTLS video: a ClientHello from another port, the cookie round, then
    // silence; four more ports re-sending a ClientHello without the cookie every 20 ms; 100 ms
    // later the sender's own client (1 s first retransmission wait, doubling) handshakes and
    // casts. The engine's timers are the shipped ones.
    uint16_t vport = 0;
    auto sender = secondCall(2, 0, &vport);
    if (!sender) {
      *c.missed = true;
      return;
    }
    const auto begin = Clock::now();
    Bytes hello;  // the first ClientHello of a client, which holds no cookie
    {
      sender_client::DtlsClient probe;
      probe.setSendFilter([&](const uint8_t* data, size_t length) {
        if (hello.empty()) hello.assign(data, data + length);
        return false;
      });
      probe.open(vport);
      probe.handshake(20ms);
    }
    sender_client::DtlsClient stranger;
    int hellos = 0;
    stranger.setSendFilter([&](const uint8_t*, size_t) { return ++hellos <= 2; });
    stranger.open(vport);
    stranger.handshake(300ms);
    std::atomic<bool> asking{true};
    std::thread ports([&] {
      std::vector<std::unique_ptr<UdpSocket>> socks;
      for (int i = 0; i < 4; ++i) socks.push_back(std::make_unique<UdpSocket>());
      for (auto next = Clock::now(); asking; next += 20ms) {
        for (const auto& s : socks) s->sendTo(vport, hello);
        std::this_thread::sleep_until(next + 20ms);
      }
    });
    std::this_thread::sleep_for(100ms);
    sender_client::DtlsClient client;
    client.open(vport);
    const auto start = Clock::now();
    bool done = false;
    auto lastBeat = start;
    while (!done && Clock::now() - start < 30s) {
      const auto slice = Clock::now();
      done = client.handshake(500ms);
      if (!done && Clock::now() - slice < 400ms) break;  // failed rather than still going
      if (Clock::now() - lastBeat >= 1s) {
        sender->heartbeat(100ms);
        lastBeat = Clock::now();
      }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (done) {
      const auto end = begin + std::chrono::microseconds(static_cast<int64_t>(c.seconds * 1e6));
      castOverDtls(client, *sender, *c.tcpVideo, std::max(end, Clock::now() + 3s));
    }
    asking = false;
    ports.join();
    *c.secondCallFrames = static_cast<int64_t>(framesOfNewestCall());
    if (done) {
      std::printf("%-18s the sender's DTLS client done after %.1f s, then %lld frames\n", "dtls-cookieless",
                  took, static_cast<long long>(c.secondCallFrames->load()));
    } else {
      std::printf("%-18s the sender's DTLS client not done after %.1f s\n", "dtls-cookieless", took);
    }
    if (!done || took > 25) *c.missed = true;
    sender->hangup(100ms);
  });
  return out;
}

// Frames per 100 ms of one player, from a sampled counter.
class Sampler {
 public:
  explicit Sampler(const std::map<int32_t, uint64_t>& counts, int32_t id) : counts_(counts), id_(id) {}
  uint64_t now() const {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = counts_.find(id_);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  const std::map<int32_t, uint64_t>& counts_;
  int32_t id_;
};

struct Phase {
  double rssPeak = 0;
  int64_t reactorUs = 0;
  int64_t loginUs = 0;
  std::vector<uint64_t> video, audio, cursor;  // per bucket
  uint64_t rtcp = 0;
};

struct Samplers {
  Sampler video, audio, cursor;
};

Phase watch(double seconds, const Samplers& frames, ReactorProbe& reactor, LoginProbe& login,
            const RealCast& cast, const std::function<void()>& beat) {
  const Sampler& video = frames.video;
  const Sampler& audio = frames.audio;
  const Sampler& cursor = frames.cursor;
  Phase p;
  reactor.takeWorstUs();
  login.takeWorstUs();
  const uint64_t rtcp0 = cast.rtcpReceived();
  uint64_t v = video.now(), a = audio.now(), m = cursor.now();
  const auto begin = Clock::now();
  auto nextBeat = begin + 1s;
  for (int b = 1; b <= static_cast<int>(seconds * 1000 / kBucketMs); ++b) {
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(b * kBucketMs));
    const uint64_t v1 = video.now(), a1 = audio.now(), m1 = cursor.now();
    p.video.push_back(v1 - v);
    p.audio.push_back(a1 - a);
    p.cursor.push_back(m1 - m);
    v = v1, a = a1, m = m1;
    p.rssPeak = std::max(p.rssPeak, rssMb());
    if (Clock::now() >= nextBeat) {
      beat();
      nextBeat += 1s;
    }
  }
  p.reactorUs = reactor.takeWorstUs();
  p.loginUs = login.takeWorstUs();
  p.rtcp = cast.rtcpReceived() - rtcp0;
  return p;
}

double perSecond(const std::vector<uint64_t>& buckets, size_t from = 0, size_t count = SIZE_MAX) {
  uint64_t sum = 0;
  size_t n = 0;
  for (size_t i = from; i < buckets.size() && n < count; ++i, ++n) sum += buckets[i];
  return n == 0 ? 0 : sum * 1000.0 / (static_cast<double>(n) * kBucketMs);
}

// Milliseconds after the load until a 500 ms window holds at least 80 % of the usual rate; -1: never.
int backAfterMs(const std::vector<uint64_t>& after, double usualPerSecond) {
  const size_t window = 500 / kBucketMs;
  for (size_t i = 0; i + window <= after.size(); ++i) {
    if (perSecond(after, i, window) >= 0.8 * usualPerSecond) return static_cast<int>(i) * kBucketMs;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CAPTURE.pcap [--seconds S] [--load NAME ...]\n", argv[0]);
    return 2;
  }
  double seconds = 10;
  std::set<std::string> chosen;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    if (a == "--load") chosen.insert(argv[i + 1]);
  }

  std::string error;
  std::vector<Bytes> videoPackets;
  for (auto& d : bench::readCapture(argv[1], &error)) videoPackets.push_back(std::move(d.bytes));
  const std::vector<Bytes> audioPackets = [] {
    std::vector<Bytes> out;
    for (const std::string& p :
         sender_client::captureRtp("-f lavfi -i sine=frequency=440:duration=20 -c:a aac -ar 48000 -ac 2 "
                                   "-payload_type 37 -muxdelay 0 -f rtp",
                                   std::chrono::seconds(600)))
      out.emplace_back(p.begin(), p.end());
    return out;
  }();
  Stream video, audio;
  video.packets = pace(videoPackets, 96, 90000);
  audio.packets = pace(audioPackets, 37, 48000);
  audio.clockRate = 48000;
  if (video.packets.size() < 100 || audio.packets.size() < 100) {
    std::fprintf(stderr, "no media: %zu video, %zu audio packets %s\n", video.packets.size(),
                 audio.packets.size(), error.c_str());
    return 1;
  }
  // The cursor moves 30 times a second along a line.
  Stream cursor;
  for (uint16_t i = 0; i < 300; ++i) {
    const uint16_t x = static_cast<uint16_t>(100 + i);
    cursor.packets.push_back(
        {i * 33333LL, rtp(0, static_cast<uint16_t>(i), i * 3000u, 0xC0C0C0C0,
                          {1, 0, 7, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), 0, 50})});
  }
  cursor.lengthUs = 300 * 33333LL;
  cursor.ssrc = 0xC0C0C0C0;
  video.lengthUs = video.packets.back().offsetUs + 33333;
  audio.lengthUs = audio.packets.back().offsetUs + 21333;
  video.ssrc = be32(video.packets.front().bytes, 8);
  audio.ssrc = be32(audio.packets.front().bytes, 8);
  std::set<uint32_t> frameTs;
  for (const Paced& p : video.packets) frameTs.insert(be32(p.bytes, 4));
  const double usualFps = frameTs.size() / (video.lengthUs / 1e6);

  OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = 2;
  cfg.listenPort = kEnginePort;
  cfg.maxSessions = 4;
  cfg.maxResolution = 3;
  cfg.maxFrameRate = 60;
  std::strncpy(cfg.deviceName, "Hostile", sizeof(cfg.deviceName) - 1);
  cfg.callbacks = countingTable();
  SetOvixCastTraceCallback([](const char*) {});
  if (InitOvixCast(&cfg) != 0) {
    std::fprintf(stderr, "InitOvixCast failed\n");
    return 1;
  }
  if (OvixEnableDtls(1) != 0) std::printf("DTLS not available: the dtls-half load has no DTLS call\n");
  auto sender = loggedIn();
  SetupParams params;
  params.vTranFt = 1;  // RTCP, NACK and transport feedback on
  params.playerMode = 0;
  params.hbInterval = 5;
  params.hbAttempts = 6;
  sender_client::VideoFormat format;
  format.width = 1280;
  format.height = 720;
  format.framerate = format.max_framerate = 30;
  params.vMedia = format;
  params.mport = 40004;
  auto answer = sender ? sender->setup(params) : std::nullopt;
  if (!answer || answer->intValue("error") != 0) {
    std::fprintf(stderr, "setup refused: %s\n", answer ? answer->text.c_str() : "no answer");
    UninitOvixCast();
    return 1;
  }
  const uint16_t vport = static_cast<uint16_t>(answer->intValue("vport"));
  const uint16_t aport = static_cast<uint16_t>(answer->intValue("aport"));
  const uint16_t mport = static_cast<uint16_t>(answer->intValue("mport", 0));
  int32_t player = -1;
  for (int i = 0; i < 100 && player < 0; ++i) {
    {
      std::lock_guard<std::mutex> g(g_lock);
      if (!g_opened.empty()) player = g_opened.front();
    }
    std::this_thread::sleep_for(10ms);
  }

  ReactorProbe reactor;
  const int timer =
      MediaTimerScheduler::engine().scheduleTimer(&reactor, nullptr, ACE_Time_Value(0, 5000), true);
  LoginProbe login;
  RealCast cast(video, audio, cursor, vport, aport, mport);
  const Samplers frames{Sampler(g_video, player), Sampler(g_audio, player), Sampler(g_cursor, player)};
  auto beat = [&] { sender->heartbeat(100ms); };
  std::atomic<int64_t> secondCallFrames{-1};
  std::atomic<bool> missed{false};
  Context context{&video,  &audio,         &cursor,           vport, aport,  mport,
                  seconds, &video.packets, &secondCallFrames, &cast, &missed};

  std::printf(
      "real cast: %.1f video frames/s, %.1f audio frames/s, %s; loads of %.0f s from 127.0.0.1, "
      "logins from 127.0.0.2\n",
      usualFps, audio.packets.size() / (audio.lengthUs / 1e6),
      mport != 0 ? "30 cursor positions/s" : "no cursor port", seconds);
  std::printf("%-18s %9s %9s %9s %13s %8s %13s %11s %11s %s\n", "load", "rss MB", "reactor", "login",
              "video fps", "back", "audio fps", "cursor/s", "rtcp/s", "2nd call");
  std::printf("%-18s %9s %9s %9s %13s %8s %13s %11s %11s %s\n", "", "peak", "longest", "worst",
              "during/after", "after", "during/after", "during/aft", "during/aft", "frames");
  bool ok = true;
  auto line = [&](const std::string& name, const Phase& during, const Phase& after, double rss0) {
    const int back = backAfterMs(after.video, usualFps);
    const double seconds0 = during.video.size() * kBucketMs / 1000.0;
    const double seconds1 = after.video.size() * kBucketMs / 1000.0;
    std::printf(
        "%-18s %5.0f%+4.0f %6.1f ms %6.1f ms %6.1f/%-6.1f %5d ms %6.1f/%-6.1f %5.1f/%-5.1f %5.1f/%-5.1f %s\n",
        name.c_str(), std::max(during.rssPeak, after.rssPeak), std::max(during.rssPeak, after.rssPeak) - rss0,
        std::max(during.reactorUs, after.reactorUs) / 1000.0,
        std::max(during.loginUs, after.loginUs) / 1000.0, perSecond(during.video),
        perSecond(after.video, 0, 20), back, perSecond(during.audio), perSecond(after.audio, 0, 20),
        perSecond(during.cursor), perSecond(after.cursor, 0, 20), during.rtcp / seconds0,
        after.rtcp / seconds1, secondCallFrames < 0 ? "" : std::to_string(secondCallFrames.load()).c_str());
    std::fflush(stdout);
    if (back < 0 || back > 2000 || std::max(during.reactorUs, after.reactorUs) > 50000) ok = false;
  };

  const double rssStart = rssMb();
  line("baseline", watch(3, frames, reactor, login, cast, beat), watch(3, frames, reactor, login, cast, beat),
       rssStart);
  for (auto& [name, load] : loads()) {
    if (!chosen.empty() && !chosen.count(name)) continue;
    const double rss0 = rssMb();
    secondCallFrames = -1;
    std::thread loader([&, l = load] { l(context); });
    Phase during = watch(seconds, frames, reactor, login, cast, beat);
    loader.join();
    Phase after = watch(4, frames, reactor, login, cast, beat);
    line(name, during, after, rss0);
    // The next load starts on a cast that plays again, so no load is charged with another's harm.
    int settle = 0;
    while (settle < 30 && perSecond(watch(1, frames, reactor, login, cast, beat).video) < 0.8 * usualFps)
      ++settle;
    if (settle > 0) std::printf("%-20s video back only %d s after the window above\n", "", settle + 4);
  }
  ok = ok && !missed;
  std::printf(
      "aims (no reactor pass over 50 ms, video back within 2 s after each load, a real loss after a packet "
      "+32,767 ahead NACKed within 100 ms, a key frame asked for within 1 s of a loss after a forged round "
      "trip, the sender's DTLS client done within 25 s behind 4 ports without the cookie): %s\n",
      ok ? "met" : "NOT met");

  MediaTimerScheduler::engine().cancelTimer(timer);
  sender->hangup(100ms);
  UninitOvixCast();
  return ok ? 0 : 1;
}
