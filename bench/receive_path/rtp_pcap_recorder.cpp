// Records the RTP that an FFmpeg command sends to a loopback port into a pcap file.
//   rtp_pcap_recorder OUT.pcap "FFMPEG ARGUMENTS"   (the rtp:// address is appended)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rtp_capture_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.pcap \"FFMPEG ARGUMENTS\"\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int size = 32 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    std::perror("bind");
    return 1;
  }
  const uint16_t port = ntohs(addr.sin_port);
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin " + std::string(argv[2]) +
                              " 'rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1200' >/dev/null";
  std::atomic<bool> done{false};
  std::atomic<int> status{0};
  std::thread encoder([&] {
    status = std::system(command.c_str());
    done = true;
  });
  std::vector<bench::CapturedDatagram> datagrams;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, done ? 100 : 200);
    if (ready <= 0) {
      if (done) break;
      continue;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) continue;
    bench::CapturedDatagram d;
    d.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    d.bytes.assign(buffer.begin(), buffer.begin() + n);
    datagrams.push_back(std::move(d));
  }
  encoder.join();
  ::close(fd);
  if (status != 0) {
    std::fprintf(stderr, "ffmpeg failed (status %d): %s\n", status.load(), command.c_str());
    return 1;
  }
  std::string error;
  if (!bench::writeCapture(out, datagrams, 40000, 40010, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%zu RTP datagrams written to %s\n", datagrams.size(), out.c_str());
  return 0;
}
