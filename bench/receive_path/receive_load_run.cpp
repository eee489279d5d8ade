// Eight casts at once through the whole engine: each sender logs in and sets up over the
// signalling port, then sends FFmpeg's H.264 RTP to its cast's video port at the pace of the
// RTP clock. Every frame must reach the application; the engine's CPU per cast is printed.
//   receive_load_run CAPTURE.pcap [--casts N] [--seconds S]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ovixcast.h"
#include "rtp_capture_file.h"
#include "sender_client/sender_client.h"

namespace {

using namespace std::chrono_literals;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;

constexpr int32_t kEnginePort = 8188;
constexpr uint16_t kUdpSignallingPort = 8190;  // the engine's UDP signalling: listen port + 2

// Guards g_frames, which the engine's callbacks write while main polls it.
std::mutex g_lock;
std::map<int32_t, uint64_t> g_frames;  // by player id
std::atomic<int> g_closed{0};

// The callbacks are lambdas without captures, as plain function pointers require, so their counts
// live in globals. The empty initialiser leaves the entries not set here null.
OvixCastCallbacks countingTable() {
  OvixCastCallbacks t{};
  t.onSessionOpen = [](int32_t id, const OvixCastSessionInfo*) {
    std::lock_guard<std::mutex> g(g_lock);
    // The entry is made at open, so a cast that never gets a frame still shows up with a count of
    // 0.
    g_frames[id] = 0;
    return true;
  };
  t.onSessionClose = [](int32_t) { ++g_closed; };
  t.onVideoFrame = [](int32_t id, const uint8_t*, uint32_t, uint64_t) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_frames[id];
  };
  return t;
}

// Covers the calling thread only; main and the senders use it to measure their own share, which is
// later taken off the process total.
int64_t threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// User plus system time of the whole process, including threads that have already ended.
int64_t processCpuUs() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (static_cast<int64_t>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000 + r.ru_utime.tv_usec +
         r.ru_stime.tv_usec;
}

// On-CPU time of this process's threads by thread name, in µs (the scheduler's own account).
std::map<std::string, int64_t> cpuByThreadName() {
  // Threads that share a name are added together, so the result is per name and not per thread. If
  // the directory cannot be opened the map is empty.
  std::map<std::string, int64_t> out;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream commFile(task + "/comm");
    std::string name;
    std::getline(commFile, name);
    std::ifstream schedstat(task + "/schedstat");
    long long onCpuNs = 0;
    // A thread can end between the directory listing and these reads; it then has no name or no
    // figure and is passed over. The first number in schedstat is the time on the CPU in
    // nanoseconds.
    if (name.empty() || !(schedstat >> onCpuNs)) continue;
    out[name] += onCpuNs / 1000;
  }
  closedir(dir);
  return out;
}

// Reads the big-endian timestamp in bytes 4 to 7, so the caller must have checked the length.
// Bytes 00 01 5F 90 give 90000, one second of the video clock.
uint32_t rtpTimestamp(const std::vector<uint8_t>& p) {
  return static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
         static_cast<uint32_t>(p[6]) << 8 | p[7];
}

// The bytes pointer refers into the loaded capture, which must stay alive and unchanged until the
// sender threads are joined.
struct Paced {
  int64_t offsetUs;  // from the first packet, by the 90 kHz clock
  const std::vector<uint8_t>* bytes;
};

std::unique_ptr<SenderClient> loggedIn() {
  return SenderClient::loggedIn(Transport::Udp, kUdpSignallingPort, 300ms, 50ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CAPTURE.pcap [--casts N] [--seconds S]\n", argv[0]);
    return 2;
  }
  int casts = 8;
  double seconds = 30;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--casts")
      casts = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--seconds")
      seconds = std::atof(argv[i + 1]);
  }

  std::string error;
  std::vector<bench::CapturedDatagram> all = bench::readCapture(argv[1], &error);
  std::vector<Paced> schedule;
  std::set<uint32_t> frameTimestamps;
  {
    bool first = true;
    uint32_t ts0 = 0;
    for (const auto& d : all) {
      // Twelve bytes is the fixed RTP header. The mask removes the marker bit, so both 0x60 and
      // 0xE0 in the second byte count as payload type 96.
      if (d.bytes.size() < 12 || (d.bytes[1] & 0x7f) != 96) continue;
      const uint32_t ts = rtpTimestamp(d.bytes);
      if (first) ts0 = ts, first = false;
      // The unsigned difference read as signed survives a wrap of the 32-bit timestamp: from
      // 0xFFFFFF00 to 0x00000100 is 512 ticks, or 5,688 us. A step of 3000 ticks gives 33,333 us.
      // A packet stamped before the first one gets a negative offset.
      const int64_t offset = static_cast<int64_t>(static_cast<int32_t>(ts - ts0)) * 100 / 9;
      if (offset >= seconds * 1e6) break;
      schedule.push_back({offset, &d.bytes});
      // Packets of one frame share a timestamp, so the size of this set is the number of frames
      // each cast should deliver.
      frameTimestamps.insert(ts);
    }
  }
  if (schedule.empty()) {
    std::fprintf(stderr, "no H.264 RTP in %s %s\n", argv[1], error.c_str());
    return 1;
  }
  const uint64_t frames = frameTimestamps.size();
  std::printf("load: %d casts, each %zu RTP packets, %llu frames over %.1f s\n", casts, schedule.size(),
              static_cast<unsigned long long>(frames), schedule.back().offsetUs / 1e6);

  OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = 3;
  cfg.listenPort = kEnginePort;
  cfg.maxSessions = casts;
  cfg.maxResolution = 3;
  cfg.maxFrameRate = 60;
  // The struct was zeroed above, so copying at most size - 1 characters leaves the name
  // terminated.
  std::strncpy(cfg.deviceName, "Load", sizeof(cfg.deviceName) - 1);
  cfg.callbacks = countingTable();
  SetOvixCastTraceCallback([](const char*) {});
  if (InitOvixCast(&cfg) != 0) {
    std::fprintf(stderr, "InitOvixCast failed\n");
    return 1;
  }

  std::vector<std::unique_ptr<SenderClient>> senders;
  std::vector<uint16_t> vports;
  // All casts are set up one after another before any media is sent, which keeps login and setup
  // out of the CPU figures. A failure here must stop the engine before returning.
  for (int i = 0; i < casts; ++i) {
    auto sender = loggedIn();
    if (!sender) {
      std::fprintf(stderr, "sender %d: no login\n", i);
      UninitOvixCast();
      return 1;
    }
    SetupParams params;
    params.vTranFt = 1;  // RTCP, NACK and transport feedback on
    params.playerMode = 0;
    params.hbInterval = 5;
    params.hbAttempts = 6;
    // Gives every sender its own address: the last part runs from 10 for the first to 17 for the
    // eighth.
    params.mac = "02:00:00:00:01:" + std::to_string(10 + i);
    sender_client::VideoFormat format;
    format.width = 1280;
    format.height = 720;
    format.framerate = format.max_framerate = 30;
    params.vMedia = format;
    auto answer = sender->setup(params);
    if (!answer || answer->intValue("error") != 0) {
      std::fprintf(stderr, "sender %d: setup refused: %s\n", i, answer ? answer->text.c_str() : "no answer");
      UninitOvixCast();
      return 1;
    }
    // Sender i and port i belong together; both lists grow only when the setup has succeeded.
    vports.push_back(static_cast<uint16_t>(answer->intValue("vport")));
    senders.push_back(std::move(sender));
  }

  std::atomic<int64_t> senderCpuUs{0};
  const int64_t main0 = threadCpuUs();
  // These baselines are read after the last setup and before the sender threads start, so only the
  // media phase is charged.
  const int64_t process0 = processCpuUs();
  const std::map<std::string, int64_t> threads0 = cpuByThreadName();
  // The start lies 50 ms ahead to give the threads time to come up before their first packet is
  // due.
  const auto start = std::chrono::steady_clock::now() + 50ms;
  std::vector<std::thread> threads;
  for (int i = 0; i < casts; ++i) {
    threads.emplace_back([&, i] {
      // The thread table at the end leaves this name out, so the two strings must match. Linux
      // allows 15 characters for it.
      pthread_setname_np(pthread_self(), "bench.sender");
      const int64_t cpu0 = threadCpuUs();
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(vports[static_cast<size_t>(i)]);
      // Senders start a little apart, as real ones do.
      const auto begin = start + std::chrono::milliseconds(4 * i);
      // The schedule is shared by all threads without a lock because it is only read. A packet
      // whose time has passed goes out at once, which lets a delayed sender catch up.
      for (const Paced& p : schedule) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(p.offsetUs));
        ::sendto(fd, p.bytes->data(), p.bytes->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      }
      ::close(fd);
      senderCpuUs += threadCpuUs() - cpu0;
    });
  }
  // The calls stay alive while the media flows.
  auto allSent = [&] {
    return std::chrono::steady_clock::now() >
           start + std::chrono::microseconds(schedule.back().offsetUs) + 100ms;
  };
  while (!allSent()) {
    std::this_thread::sleep_for(1s);
    for (auto& s : senders) s->heartbeat(200ms);
  }
  // Besides ending the sending, the join makes sure every thread has added its time to senderCpuUs
  // before that is read.
  for (auto& t : threads) t.join();
  // Frames still on their way through the reactor.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  auto delivered = [&] {
    std::lock_guard<std::mutex> g(g_lock);
    // A cast without an entry would go unnoticed in the loop below, so the number of entries is
    // checked first.
    if (static_cast<int>(g_frames.size()) < casts) return false;
    for (const auto& [id, n] : g_frames)
      if (n < frames) return false;
    return true;
  };
  while (!delivered() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // What is left after taking off the senders and the main thread, whose heartbeats and polling
  // are not the engine's work. With 3,000 ms for the process, 800 for the senders and 200 for
  // main, the engine used 2,000 ms.
  const int64_t engineCpu = processCpuUs() - process0 - senderCpuUs.load() - (threadCpuUs() - main0);
  std::map<std::string, int64_t> threads1 = cpuByThreadName();

  bool ok = true;
  {
    std::lock_guard<std::mutex> g(g_lock);
    std::printf("frames per cast (of %llu):", static_cast<unsigned long long>(frames));
    for (const auto& [id, n] : g_frames) {
      std::printf(" %llu", static_cast<unsigned long long>(n));
      // The count must match exactly, so surplus frames fail the run just as lost ones do.
      if (n != frames) ok = false;
    }
    std::printf("\n");
    if (static_cast<int>(g_frames.size()) != casts) ok = false;
  }
  // Microseconds divided by 1e4 and by the seconds elapsed give per cent of a core: 2,400 ms over
  // 30 s with 8 casts is 1.00 % per cast.
  std::printf(
      "engine CPU: %.1f ms in %.1f s = %.2f %% of one core per cast (%.1f ms per cast), %.1f us per packet\n",
      engineCpu / 1000.0, wall, engineCpu / 1e4 / wall / casts, engineCpu / 1000.0 / casts,
      static_cast<double>(engineCpu) / static_cast<double>(schedule.size() * static_cast<size_t>(casts)));
  // Threads the engine leaves unnamed carry the program's name, as does the main thread.
  std::printf("engine threads (CPU ms):");
  for (const auto& [name, us] : threads1) {
    const auto before = threads0.find(name);
    // A name that was absent at the start counts from zero. Names with less than 1 ms of growth
    // are not printed.
    const int64_t delta = us - (before != threads0.end() ? before->second : 0);
    if (name != "bench.sender" && delta >= 1000) std::printf(" %s %.1f", name.c_str(), delta / 1000.0);
  }
  std::printf("\n");
  std::printf("every frame delivered: %s\n", ok ? "yes" : "NO");

  // The senders hang up and are destroyed while the engine still runs, so that it can answer them;
  // only then is it shut down.
  for (auto& s : senders) s->hangup(100ms);
  senders.clear();
  UninitOvixCast();
  return ok ? 0 : 1;
}
