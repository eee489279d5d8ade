/*
 * Makes test media by running ffmpeg through the shell under a time limit, and returns it as RTP
 * datagrams or as the bytes of an encoded file. A run that timed out or never started gives an
 * empty result, while a non-zero exit code alone does not. nalUnits() works apart from that,
 * splitting an Annex-B byte string in memory.
 */
#include "sender_client/media_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tool_runner/tool_process.h"

namespace sender_client {

using tool_runner::ToolOptions;
using tool_runner::ToolOutput;
using tool_runner::ToolProcess;

std::vector<std::string> captureRtp(const std::string& ffmpegArgs, std::chrono::seconds limit) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // 16 MiB is requested so that bursts can queue while this loop is busy.
  int size = 16 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  // The port stays 0, so the kernel picks a free one; getsockname() then reads it back for the
  // command line. The socket is bound before ffmpeg starts, so early packets have somewhere to
  // queue.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin " + ffmpegArgs +
                              " 'rtp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "?pkt_size=1200'";
  std::vector<std::string> packets;
  ToolProcess encoder(ToolProcess::shell(command), limit,
                      ToolOptions::streams(ToolOutput::kDiscard, ToolOutput::kInherit));
  char buffer[2048];
  // Read while it sends, then what is still queued.
  bool sending = true;
  for (;;) {
    // Once the tool has ended this stays false, and the loop leaves after the first 50 ms without
    // a datagram.
    sending = sending && encoder.running();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, sending ? 20 : 50) <= 0) {
      if (!sending) break;
      continue;
    }
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) packets.emplace_back(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const tool_runner::ToolResult r = encoder.wait();
  if (r.timedOut || !r.started) packets.clear();
  return packets;
}

std::string encodeToFile(const std::string& ffmpegArgs, const std::string& suffix,
                         std::chrono::seconds limit) {
  char path[] = "/tmp/ovix-media-XXXXXX";
  int fd = ::mkstemp(path);
  ::close(fd);
  // mkstemp() reserves a unique name, but ffmpeg writes to that name plus the suffix, so there are
  // two files to remove below.
  const std::string file = std::string(path) + suffix;
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpegArgs + " " + file;
  const tool_runner::ToolResult r = ToolProcess::run(
      ToolProcess::shell(command), limit, ToolOptions::streams(ToolOutput::kDiscard, ToolOutput::kInherit));
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(file.c_str());
  std::remove(path);
  return r.timedOut || !r.started ? std::string() : bytes.str();
}

std::vector<std::string> nalUnits(const std::string& s, bool hevc) {
  // H.264: AUD 9, SEI 6; H.265: AUD 35, SEI 39 and 40.
  auto skipped = [hevc](uint8_t header) {
    // The type is in the low five bits: 0x67 gives 7 and is kept, 0x06 gives 6 and is skipped.
    if (!hevc) return (header & 0x1f) == 9 || (header & 0x1f) == 6;
    const int type = (header >> 1) & 0x3f;
    return type == 35 || type == 39 || type == 40;
  };
  std::vector<std::string> units;
  size_t i = 0;
  auto startCode = [&](size_t at) {
    return at + 3 <= s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1;
  };
  while (i < s.size() && !startCode(i)) ++i;
  while (i < s.size()) {
    size_t begin = i + 3;
    size_t end = begin;
    while (end < s.size() && !startCode(end)) ++end;
    // For 00 00 01 65 88 00 00 00 01 the next start code is found at index 6, and stop moves back
    // to 5, leaving 65 88. At the end of the stream trailing zeros stay.
    size_t stop = end;
    while (stop > begin && end < s.size() && s[stop - 1] == 0) --stop;  // a 4-byte start code's zero
    std::string unit = s.substr(begin, stop - begin);
    if (!unit.empty() && !skipped(static_cast<uint8_t>(unit[0]))) units.push_back(unit);
    i = end;
  }
  return units;
}

}  // namespace sender_client
