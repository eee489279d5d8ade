// The audio output when the sound server takes the connection and then never answers: the
// open must give up at its bound instead of holding the caller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "media/av_sync.h"
#include "media/output/audio_output.h"
#include "media_test_util.h"

using namespace ovix_receivers::media;

namespace {

// A unix socket standing in for PulseAudio: it accepts and reads, but never writes a byte, until
// it is closed; then the client sees the connection end.
class SilentSoundServer {
 public:
  SilentSoundServer() {
    char dir_template[] = "/tmp/ovix-silent-pulse-XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = dir_template;
    path_ = dir_ + "/native";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listener_, 4) != 0) {
      return;
    }
    thread_ = std::thread([this] {
      while (!closing_) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        if (closing_) {
          ::close(fd);
          break;
        }
        connection_ = fd;
        accepted_ = true;
      }
    });
  }
  ~SilentSoundServer() { close(); }

  bool ready() const { return thread_.joinable(); }
  bool accepted() const { return accepted_; }
  std::string address() const { return "unix:" + path_; }

  // Ends every connection: the client's wait for an answer ends with an error.
  void close() {
    if (closing_.exchange(true)) return;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) ::close(connection_);
    if (listener_ >= 0) ::close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::atomic<int> connection_{-1};
  std::atomic<bool> accepted_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace

// The player starts its output under the player manager's lock on the engine's thread: a
// device that does not answer in time makes start fail instead of holding the caller.
TEST(AudioOutputWithSilentDevice, StartWaitIsBounded) {
  SilentSoundServer server;
  ASSERT_TRUE(server.ready());
  setenv("PULSE_SERVER", server.address().c_str(), 1);

  const AudioFormat format = media_test::s16_stereo(48000);
  CircularQueue<Frame> frames(4);
  AVSync sync(false);
  media_test::LogCapture logs;
  output::AudioOutput output;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.start(&format, &frames, &sync, 200));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_TRUE(logs.contains("audio device did not open within 200 ms"));
  // A loaded machine may still be loading the sound backend at the bound; the ask comes later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.accepted() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(server.accepted()) << "the device was never asked";

  // The server hangs up: the output thread's open fails and stop can join it.
  server.close();
  output.stop();

  // Stopped, the output can start again: it asks for the device anew (which this process's
  // sound backend now reports as gone) instead of refusing as if the old thread still ran.
  EXPECT_FALSE(output.start(&format, &frames, &sync, 200));
  EXPECT_TRUE(logs.contains("failed to start default audio device: error="));
  output.stop();
}
