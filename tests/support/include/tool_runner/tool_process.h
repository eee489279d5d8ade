#pragma once
// Outside programs that tests and benchmarks run (ffmpeg, gst-launch-1.0, tshark, parec, ...):
// each runs in a process group of its own under a time limit. A tool that passes its limit is
// stopped with everything it started (SIGTERM to the group, SIGKILL after a grace) and reaped,
// and its result carries one line naming the tool and the limit, which also goes to stderr:
// "gst-launch-1.0 did not finish within 60 s". No tool is left behind: the destructor stops it
// on every path, and a tool dies with the thread that started it (PR_SET_PDEATHSIG), so a test
// that crashes or is killed by ctest leaves none running.
//
//   using namespace std::chrono_literals;
//   // To its end, output captured:
//   ToolResult r = ToolProcess::run({"tshark", "-r", file, "-V"}, 60s, ToolOptions::captured());
//   ASSERT_TRUE(r.ok()) << r.failure;  // r.output holds what it wrote on stdout
//   // A shell command line, as std::system ran it (named "ffmpeg" in its messages):
//   EXPECT_TRUE(ToolProcess::run(ToolProcess::shell("ffmpeg -v error ... out.h264"), 60s).ok());
//   // In the background while the test runs (a sender, a recorder):
//   ToolProcess recorder({"parec", ...}, 120s, ToolOptions::toFile(path));
//   ...                      // recorder.running() stops it once its limit passed
//   recorder.stop();         // or wait(); ~ToolProcess stops it on every other path
//
// Standard input is /dev/null; descriptors other than 0, 1 and 2 are not inherited.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tool_runner {

// Where a tool's standard output or standard error goes.
enum class ToolOutput {
  kInherit,  // the test's own (ctest shows it)
  kDiscard,  // /dev/null
  kCapture,  // into ToolResult::output (both streams into it when both are captured)
  kFile,     // into ToolOptions::file, truncated first (both streams into it when both go there)
};

struct ToolOptions {
  ToolOutput out = ToolOutput::kInherit;
  ToolOutput err = ToolOutput::kInherit;
  std::string file;
  // The tool's name in messages; empty: argv[0]'s base name, or the command line's first word.
  std::string name;
  // How long a tool may take to end after SIGTERM before it gets SIGKILL.
  std::chrono::milliseconds grace{2000};

  static ToolOptions captured() { return streams(ToolOutput::kCapture, ToolOutput::kInherit); }
  static ToolOptions capturedWithErrors() { return streams(ToolOutput::kCapture, ToolOutput::kCapture); }
  static ToolOptions quiet() { return streams(ToolOutput::kDiscard, ToolOutput::kDiscard); }
  static ToolOptions toFile(const std::string& path) {
    ToolOptions o = streams(ToolOutput::kFile, ToolOutput::kFile);
    o.file = path;
    return o;
  }
  static ToolOptions streams(ToolOutput out, ToolOutput err) {
    ToolOptions o;
    o.out = out;
    o.err = err;
    return o;
  }
  ToolOptions named(const std::string& tool) const {
    ToolOptions o = *this;
    o.name = tool;
    return o;
  }
};

struct ToolResult {
  std::string tool;
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;      // when it exited by itself
  int termSignal = 0;     // when a signal ended it
  std::string output;     // what it wrote, when captured
  std::string failure;    // one line whenever ok() is false ("... did not finish within 20 s")
  double cpuSeconds = 0;  // user and system CPU of the tool and of the children it waited for

  bool ok() const { return started && !timedOut && termSignal == 0 && exitCode == 0; }
};

class ToolProcess {
 public:
  // Starts argv[0] (looked up on PATH unless it holds a '/') with the arguments; `limit` counts
  // from now. When it cannot be started, started() is false and the result says why.
  ToolProcess(std::vector<std::string> argv, std::chrono::milliseconds limit, ToolOptions options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Runs a tool to its end, or until its limit passes.
  static ToolResult run(std::vector<std::string> argv, std::chrono::milliseconds limit,
                        ToolOptions options = {});
  // The arguments that run a command line through /bin/sh -c (pipes, redirections); messages
  // name the line's first word.
  static std::vector<std::string> shell(const std::string& line);

  bool started() const { return pid_ > 0 || result_.started; }
  pid_t pid() const { return pid_; }
  const std::string& name() const { return result_.tool; }
  // What it wrote so far, when captured (running() and wait() read it).
  const std::string& output() const { return result_.output; }

  // False once the tool has ended; stops it when its limit has passed. Reads captured output.
  bool running();
  // Sends `sig` to the tool alone (not to what it started).
  void signal(int sig);
  // Waits until the tool ends, stopping it when its limit passes; then the same result again.
  ToolResult wait();
  // Stops the tool and everything it started (SIGTERM, SIGKILL after the grace) and reaps it.
  ToolResult stop();

 private:
  bool exited();  // without reaping, so the process group cannot be reused meanwhile
  void readOutput(int timeoutMs);
  void terminate();
  void reap();
  void timedOut();
  void closeOutput();

  ToolOptions options_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = -1;
  int output_ = -1;  // read end of the capture pipe
  bool done_ = false;
  ToolResult result_;
};

}  // namespace tool_runner
