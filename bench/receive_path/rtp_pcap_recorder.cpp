// Records the RTP that an FFmpeg command sends to a loopback port into a pcap file.
//   rtp_pcap_recorder OUT.pcap "FFMPEG ARGUMENTS"   (the rtp:// address is appended)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rtp_capture_file.h"
#include "tool_runner/tool_process.h"

// Binds a loopback socket, starts FFmpeg with that socket's port as its target, collects datagrams
// until the encoder has ended and the socket is quiet, then writes them all at once. Exits with 2
// for wrong usage and 1 for a failed step.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.pcap \"FFMPEG ARGUMENTS\"\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // 32 MiB, to hold bursts while this loop is busy. The forced size needs a privilege; without it
  // the call fails and the socket keeps its default buffer.
  int size = 32 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back. Binding before
  // FFmpeg starts means its first packets already have a receiver.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    std::perror("bind");
    return 1;
  }
  const uint16_t port = ntohs(addr.sin_port);
  // The user's arguments go in as one piece for the shell to split. The address is quoted because
  // the shell would treat its question mark as a pattern.
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin " + std::string(argv[2]) +
                              " 'rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1200'";
  // The captures are 20 to 30 s at real-time pace; the limit is for a machine busy with other work.
  tool_runner::ToolProcess encoder(tool_runner::ToolProcess::shell(command), std::chrono::seconds(600),
                                   tool_runner::ToolOptions::streams(tool_runner::ToolOutput::kDiscard,
                                                                     tool_runner::ToolOutput::kInherit));
  std::vector<bench::CapturedDatagram> datagrams;
  // Larger than any UDP payload, so recv never cuts a datagram short.
  std::vector<uint8_t> buffer(65536);
  bool sending = true;
  for (;;) {
    // Once false it stays false, and running() is not asked again.
    sending = sending && encoder.running();
    pollfd p{fd, POLLIN, 0};
    // While FFmpeg runs, the short wait brings the loop back to check on it. After it has ended,
    // 100 ms without a datagram ends the recording; each late arrival starts that wait again.
    const int ready = ::poll(&p, 1, sending ? 20 : 100);
    if (ready <= 0) {
      if (!sending) break;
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
  ::close(fd);
  const tool_runner::ToolResult r = encoder.wait();
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", r.failure.c_str(), command.c_str());
    return 1;
  }
  std::string error;
  // The ports in the file are fixed, whatever port the kernel chose for this run.
  if (!bench::writeCapture(out, datagrams, 40000, 40010, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%zu RTP datagrams written to %s\n", datagrams.size(), out.c_str());
  return 0;
}
