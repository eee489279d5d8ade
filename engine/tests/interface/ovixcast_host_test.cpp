// The engine host runs until Ctrl-C and then stops the engine cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the child's output until `needle` shows up, EOF, or the deadline.
bool readUntil(int fd, std::string& out, const std::string& needle, Clock::time_point deadline) {
  char buf[4096];
  while (Clock::now() < deadline) {
    if (!needle.empty() && out.find(needle) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (poll(&p, 1, ms > 0 ? ms : 0) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) return needle.empty();
    out.append(buf, static_cast<size_t>(n));
  }
  return false;
}

TEST(OvixcastHost, StopsCleanlyOnInterrupt) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(OVIXCAST_HOST, OVIXCAST_HOST, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  bool started = readUntil(pipeFds[0], out, "Ctrl-C stops it", deadline);
  kill(pid, SIGINT);
  readUntil(pipeFds[0], out, "", deadline);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  EXPECT_TRUE(started) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // Start-up lines in the standard-output form, then the whole stop.
  EXPECT_NE(out.find("] [INFO]:"), std::string::npos) << out;
  EXPECT_NE(out.find("CMServerApp::init"), std::string::npos) << out;
  EXPECT_NE(out.find("CMServerApp::stop ok.see you later."), std::string::npos) << out;
  EXPECT_NE(out.find("CmContext::fini done"), std::string::npos) << out;
}

}  // namespace
