// The tests' runner of outside programs: a tool that hangs fails within its limit with one line,
// whatever it does with SIGTERM and whatever it started; a tool that finishes gives its status and
// output; nothing is left behind (no process, zombie or descriptor).
#include "tool_runner/tool_process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tool_runner::ToolOptions;
using tool_runner::ToolProcess;
using tool_runner::ToolResult;
using Clock = std::chrono::steady_clock;

int openDescriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dir != nullptr && ::readdir(dir) != nullptr) ++n;
  if (dir != nullptr) ::closedir(dir);
  return n;
}

// Gone, or a zombie that only its new parent can reap.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!gone(pid)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string tempPath(const char* name) {
  return ::testing::TempDir() + "tool_process_" + std::to_string(::getpid()) + "_" + name;
}

pid_t readPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

class ToolProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptors_ = openDescriptors(); }
  void TearDown() override {
    EXPECT_EQ(openDescriptors(), descriptors_) << "a descriptor was left open";
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
    EXPECT_EQ(errno, ECHILD);
  }
  int descriptors_ = 0;
};

TEST_F(ToolProcessTest, HangingToolFailsWithinItsLimitWithOneLine) {
  const struct {
    const char* what;
    std::vector<std::string> argv;
    const char* name;
    const char* line;
  } cases[] = {
      {"ends on SIGTERM", {"sleep", "60"}, "", "sleep did not finish within 0.5 s"},
      {"a shell line, named after its tool", ToolProcess::shell("sleep 60 >/dev/null 2>&1"), "",
       "sleep did not finish within 0.5 s"},
      {"ignores SIGTERM, and so does what it started",
       ToolProcess::shell("trap '' TERM; sleep 60 & echo $! >" + tempPath("child") + "; wait"), "stubborn",
       "stubborn did not finish within 0.5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(tempPath("child").c_str());
    ToolOptions options = ToolOptions().named(c.name);
    options.grace = 300ms;
    const auto start = Clock::now();
    ToolProcess tool(c.argv, 500ms, options);
    const pid_t pid = tool.pid();
    const ToolResult r = tool.wait();
    const auto took = Clock::now() - start;
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.failure, c.line);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 20s);  // far below the 60 s the tool would take
    EXPECT_TRUE(goneWithin(pid, 0ms));
    EXPECT_NE(r.termSignal, 0);
    const pid_t child = readPid(tempPath("child"));
    if (child > 0) {
      EXPECT_TRUE(goneWithin(child, 2s)) << "what the tool started still runs";
    }
  }
  std::remove(tempPath("child").c_str());
}

TEST_F(ToolProcessTest, FinishedToolGivesItsStatusAndOutput) {
  const ToolResult r = ToolProcess::run(ToolProcess::shell("echo out; echo err >&2; exit 3"), 20s,
                                        ToolOptions::capturedWithErrors().named("sh"));
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_EQ(r.failure, "sh exited with status 3");
  EXPECT_FALSE(r.ok());

  // More than a pipe holds, all of it, and only standard output when only that is captured.
  const ToolResult big =
      ToolProcess::run({"head", "-c", "1000000", "/dev/zero"}, 20s, ToolOptions::captured());
  EXPECT_TRUE(big.ok()) << big.failure;
  EXPECT_EQ(big.output.size(), 1000000u);
  EXPECT_TRUE(big.failure.empty());

  const std::string file = tempPath("out");
  EXPECT_TRUE(
      ToolProcess::run(ToolProcess::shell("echo out; echo err >&2"), 20s, ToolOptions::toFile(file)).ok());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "out\nerr\n");
  std::remove(file.c_str());
}

TEST_F(ToolProcessTest, ToolThatCannotStartSaysSo) {
  const ToolResult missing = ToolProcess::run({"ovix-no-such-tool", "-x"}, 20s);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure, "ovix-no-such-tool could not be started: ovix-no-such-tool is not on PATH");
  const ToolResult notProgram = ToolProcess::run({"/dev/null"}, 20s);
  EXPECT_FALSE(notProgram.started);
  EXPECT_EQ(notProgram.failure, "null could not be started: Permission denied");
}

TEST_F(ToolProcessTest, BackgroundToolIsStoppedOnEveryPath) {
  {
    ToolProcess sender({"sleep", "60"}, 30s);
    ASSERT_TRUE(sender.started());
    EXPECT_TRUE(sender.running());
    const ToolResult r = sender.stop();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.termSignal, SIGTERM);
    EXPECT_FALSE(sender.running());
  }
  {
    // Past its limit: the next look stops it and reports the limit.
    ToolProcess sender({"sleep", "60"}, 100ms);
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(sender.running());
    EXPECT_EQ(sender.wait().failure, "sleep did not finish within 0.1 s");
  }
  pid_t left = 0;
  {
    // The test's own assertion fails and leaves the scope: the destructor stops the tool.
    ToolProcess sender({"sleep", "60"}, 30s);
    left = sender.pid();
  }
  EXPECT_TRUE(goneWithin(left, 0ms));
}

TEST_F(ToolProcessTest, ToolOfAFinishedThreadDoesNotOutliveIt) {
  // A test that dies leaves no tool running: the tool dies with the thread that started it.
  std::unique_ptr<ToolProcess> tool;
  std::thread starter([&] {
    tool = std::make_unique<ToolProcess>(std::vector<std::string>{"sleep", "60"}, 30s);
  });
  starter.join();
  ASSERT_TRUE(tool->started());
  siginfo_t info{};
  const auto until = Clock::now() + 10s;
  while (::waitid(P_PID, static_cast<id_t>(tool->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0 && Clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(info.si_code, CLD_KILLED);
  EXPECT_EQ(info.si_status, SIGKILL);
  tool.reset();  // reaps it
}

}  // namespace
