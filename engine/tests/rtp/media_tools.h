#pragma once
// Real encoders and RTP packetisers for the depacketiser tests: FFmpeg and
// GStreamer run as child processes, each under a time limit; their output is read back here.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rtp_test {

using Bytes = std::vector<uint8_t>;

// The short encodes and pipelines of these tests take a second or two; the limit leaves room
// for a machine that runs every test at once.
constexpr std::chrono::seconds kToolLimit{30};

// Runs a shell command; true when it exits with 0 within the limit. Output goes to the log file.
bool RunTool(const std::string& command, const std::string& log_file = "/dev/null",
             std::chrono::seconds limit = kToolLimit);
// Runs a shell command and returns what it wrote on stdout and stderr, followed by the line
// that says so when it did not finish within the limit or could not start.
std::string RunAndCapture(const std::string& command, std::chrono::seconds limit = kToolLimit);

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
// UDP socket and returns the datagrams it sent there; none when it did not finish in time.
std::vector<Bytes> CaptureUdp(const std::string& command, std::chrono::seconds limit = kToolLimit);

// Sends an elementary stream file through FFmpeg's RTP muxer to a loopback
// socket and returns the packets received.
std::vector<Bytes> CaptureFfmpegRtp(const std::string& input, int packet_size);

// NAL units of an Annex B byte stream, without start codes.
std::vector<Bytes> SplitAnnexB(const Bytes& stream);
Bytes JoinAnnexB(const std::vector<Bytes>& nalus);

}  // namespace rtp_test
