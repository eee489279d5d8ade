/*
 * Runs command line tools and moves bytes between files, sockets and NAL unit lists. Commands go
 * through a shell under a time limit; CaptureUdp adds a loopback socket that queues what the
 * command sends, and CaptureFfmpegRtp is CaptureUdp with an FFmpeg command line. A failed capture
 * comes back as an empty list.
 */
#include "media_tools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tool_runner/tool_process.h"

namespace rtp_test {

using tool_runner::ToolOptions;
using tool_runner::ToolProcess;

bool RunTool(const std::string& command, const std::string& log_file, std::chrono::seconds limit) {
  return ToolProcess::run(ToolProcess::shell(command), limit, ToolOptions::toFile(log_file)).ok();
}

std::string RunAndCapture(const std::string& command, std::chrono::seconds limit) {
  const tool_runner::ToolResult r =
      ToolProcess::run(ToolProcess::shell(command), limit, ToolOptions::capturedWithErrors());
  return r.timedOut || !r.started ? r.output + r.failure + "\n" : r.output;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so it needs a writable string. If it fails, path_ stays
  // empty and the destructor removes nothing.
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/ovix_rtp_XXXXXX";
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<Bytes> CaptureUdp(const std::string& command, std::chrono::seconds limit) {
  std::vector<Bytes> packets;
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return packets;
  // The sender runs to its end before anything is read: room for all of it.
  int rcvbuf = 8 << 20;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof(rcvbuf));
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // Port 0 lets the kernel choose a free port, and getsockname reads it back. Binding before the
  // command starts lets the socket queue datagrams from the first one on.
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(sock);
    return packets;
  }
  std::string cmd = command;
  const std::string port = std::to_string(ntohs(addr.sin_port));
  for (size_t at = cmd.find("{PORT}"); at != std::string::npos; at = cmd.find("{PORT}"))
    cmd.replace(at, 6, port);
  if (RunTool(cmd, "/dev/null", limit)) {
    uint8_t buf[65536];
    for (;;) {
      // The sender has exited, so an empty queue means the end, and MSG_DONTWAIT returns instead
      // of blocking. A zero-length datagram would end the loop too.
      const ssize_t n = recv(sock, buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      packets.emplace_back(buf, buf + n);
    }
  }
  close(sock);
  return packets;
}

std::vector<Bytes> CaptureFfmpegRtp(const std::string& input, int packet_size) {
  // FFmpeg's RTCP goes to port + 1, where nothing listens; it is not needed.
  return CaptureUdp("ffmpeg -hide_banner -loglevel error -nostdin -i '" + input +
                    "' -c copy -f rtp -pkt_size " + std::to_string(packet_size) + " rtp://127.0.0.1:{PORT}");
}

std::vector<Bytes> SplitAnnexB(const Bytes& s) {
  std::vector<Bytes> nalus;
  std::vector<std::pair<size_t, size_t>> starts;  // (start code offset, NAL offset)
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A zero before 00 00 01 belongs to a four-byte start code, not to the preceding unit. 00 00
      // 00 01 65 00 00 01 41 gives starts (0, 4) and (5, 8), hence the units 65 and 41.
      starts.emplace_back(i > 0 && s[i - 1] == 0 ? i - 1 : i, i + 3);
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k].second;
    const size_t end = k + 1 < starts.size() ? starts[k + 1].first : s.size();
    nalus.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin),
                       s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return nalus;
}

Bytes JoinAnnexB(const std::vector<Bytes>& nalus) {
  Bytes out;
  for (const Bytes& n : nalus) {
    // The start code written is always four bytes long, so splitting and joining a stream with
    // three-byte codes does not restore it byte for byte.
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

}  // namespace rtp_test
