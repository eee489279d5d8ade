#pragma once
// Real encoders and RTP packetisers for the depacketiser tests: FFmpeg and
// GStreamer run as child processes; their output is read back here.
#include <cstdint>
#include <string>
#include <vector>

namespace rtp_test {

using Bytes = std::vector<uint8_t>;

// Runs a shell command; true when it exits with 0. Output goes to the log file.
bool RunTool(const std::string& command, const std::string& log_file = "/dev/null");
// Runs a shell command and returns what it wrote on stdout and stderr.
std::string RunAndCapture(const std::string& command);

Bytes ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const Bytes& data);

// A folder of its own under the test temp folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a sender command with "{PORT}" replaced by the port of a loopback
// UDP socket and returns the datagrams it sent there.
std::vector<Bytes> CaptureUdp(const std::string& command);

// Sends an elementary stream file through FFmpeg's RTP muxer to a loopback
// socket and returns the packets received.
std::vector<Bytes> CaptureFfmpegRtp(const std::string& input, int packet_size);

// NAL units of an Annex B byte stream, without start codes.
std::vector<Bytes> SplitAnnexB(const Bytes& stream);
Bytes JoinAnnexB(const std::vector<Bytes>& nalus);

}  // namespace rtp_test
