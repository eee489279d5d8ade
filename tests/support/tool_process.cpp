/*
 * Runs an outside program as a child process with a time limit and collects its status, output and
 * a one-line failure text. The constructor finds the program, forks, and learns through a pipe
 * whether the exec worked. After that wait(), running() or stop() bring the child to its end; all
 * of these paths lead to reap(), which fills in the result and sets done_. The child leads its own
 * process group, so signals also reach what it started in that group.
 */
#include "tool_runner/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tool_runner {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kShell[] = "/bin/sh";

std::string limitText(milliseconds limit) {
  char text[32];
  // Whole seconds are written without a fraction: 20000 ms gives "20 s", 500 ms gives "0.5 s".
  if (limit.count() % 1000 == 0) {
    std::snprintf(text, sizeof(text), "%lld s", static_cast<long long>(limit.count() / 1000));
  } else {
    std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(limit.count()) / 1000.0);
  }
  return text;
}

bool isShell(const std::vector<std::string>& argv) {
  return argv.size() == 3 && argv[0] == kShell && argv[1] == "-c";
}

std::string toolName(const std::vector<std::string>& argv, const std::string& given) {
  // A given name wins. Otherwise "LANG=C exec /usr/bin/sort x" as a shell line gives "sort", and a
  // line of nothing but assignments gives the shell's path.
  if (!given.empty()) return given;
  if (argv.empty()) return "(no program)";
  if (isShell(argv)) {
    // The first word that is no variable assignment and no "exec".
    const std::string& line = argv[2];
    size_t at = 0;
    for (;;) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string::npos) return kShell;
      const size_t end = std::min(line.find_first_of(" \t", at), line.size());
      const std::string word = line.substr(at, end - at);
      if (word != "exec" && word.find('=') == std::string::npos) {
        const size_t slash = word.rfind('/');
        return slash == std::string::npos ? word : word.substr(slash + 1);
      }
      at = end;
    }
  }
  const size_t slash = argv[0].rfind('/');
  return slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1);
}

// The program file, found the way execvp finds it, before the fork: the child only execs.
std::string resolve(const std::string& program) {
  // A name with a slash is taken as it is, without a check; if it cannot be run, the exec reports
  // why.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The bound is inclusive so that an empty last entry is seen: in "/bin:" the second entry starts
  // at 5, the length of the string.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH entry stands for the current directory.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    struct stat info {};
    // Directories usually have the execute bit as well, so the file type is checked too.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> ToolProcess::shell(const std::string& line) {
  // A simple command is exec'd by the shell, so the tool itself is the child that dies with
  // the test; pipelines, lists and assignments keep the shell.
  bool simple = line.find_first_of("|;`\n") == std::string::npos && line.find("$(") == std::string::npos;
  // An & right after > or < belongs to a redirection such as 2>&1. Any other one means a
  // background job or a list, and exec would then cover only a part of the line.
  for (size_t at = line.find('&'); simple && at != std::string::npos; at = line.find('&', at + 1))
    simple = at > 0 && (line[at - 1] == '>' || line[at - 1] == '<');
  const size_t first = line.find_first_not_of(" \t");
  // An = before the first blank makes the first word an assignment, as in "A=1 cmd"; exec would
  // take that word for the program's name.
  if (first == std::string::npos || line.substr(first).find('=') < line.substr(first).find_first_of(" \t"))
    simple = false;
  return {kShell, "-c", simple ? "exec " + line : line};
}

// The limit runs from here, so starting the tool counts towards it. Failures do not throw:
// refuse() records the reason and sets done_, after which wait() returns at once.
ToolProcess::ToolProcess(std::vector<std::string> argv, milliseconds limit, ToolOptions options)
    : options_(std::move(options)), limit_(limit), deadline_(Clock::now() + limit) {
  result_.tool = toolName(argv, options_.name);
  auto refuse = [this](const std::string& why) {
    result_.failure = result_.tool + " could not be started: " + why;
    std::fprintf(stderr, "%s\n", result_.failure.c_str());
    done_ = true;
  };
  if (argv.empty()) {
    refuse("no program given");
    return;
  }
  const std::string program = resolve(argv[0]);
  if (program.empty()) {
    refuse(argv[0] + " is not on PATH");
    return;
  }

  // Everything the child needs is made here: between fork and exec it may only make system calls.
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int file = -1;
  int pipeEnds[2] = {-1, -1};
  int execError[2] = {-1, -1};
  const bool toFile = options_.out == ToolOutput::kFile || options_.err == ToolOutput::kFile;
  const bool capture = options_.out == ToolOutput::kCapture || options_.err == ToolOutput::kCapture;
  if (toFile) file = ::open(options_.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Close-on-exec keeps other children of this process from inheriting the write end, which would
  // hold the pipe open after the tool has ended.
  if (capture && ::pipe2(pipeEnds, O_CLOEXEC) != 0) pipeEnds[0] = pipeEnds[1] = -1;
  if (::pipe2(execError, O_CLOEXEC) != 0) execError[0] = execError[1] = -1;
  auto target = [&](ToolOutput where, int inherited) {
    switch (where) {
      case ToolOutput::kInherit:
        return inherited;
      case ToolOutput::kDiscard:
        return devNull;
      case ToolOutput::kCapture:
        // Both streams get the same write end when both are captured, so their text comes out in
        // the order written.
        return pipeEnds[1];
      case ToolOutput::kFile:
        return file;
    }
    return inherited;
  };
  const int outFd = target(options_.out, STDOUT_FILENO);
  const int errFd = target(options_.err, STDERR_FILENO);
  // Covers every failed open or pipe that is needed: target() passes on the -1 of a descriptor
  // that was not made.
  if (devNull < 0 || outFd < 0 || errFd < 0 || execError[1] < 0) {
    const std::string why = toFile && file < 0 ? "cannot write " + options_.file : std::strerror(errno);
    for (int* fd : {&devNull, &file, &pipeEnds[0], &pipeEnds[1], &execError[0], &execError[1]}) closeFd(*fd);
    refuse(why);
    return;
  }
  std::vector<char*> args;
  // The pointers lead into argv's own strings, so argv must not change before the exec.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl call, no death signal will come. The child then has a
    // new parent, and the changed pid ends it here.
    if (::getppid() != parent) ::_exit(127);
    // Dispositions the test set (an ignored SIGPIPE, a blocked signal) are not the tool's.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 keeps a descriptor that already is the target; the others lose close-on-exec.
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    int report = execError[1];
    // The report pipe moves to 3 so that everything from 4 up can be closed in one call. dup3
    // fails when both numbers are equal, hence the check, and its flag keeps the pipe closing on a
    // successful exec.
    if (report != 3) report = ::dup3(execError[1], 3, O_CLOEXEC) == 3 ? 3 : execError[1];
    if (report == 3) ::close_range(4, ~0U, 0);
    ::execve(program.c_str(), args.data(), environ);
    // Saved first, as the write may change errno.
    const int error = errno;
    if (::write(report, &error, sizeof(error)) < 0) ::_exit(127);
    ::_exit(127);
  }
  const int forkError = errno;
  // The parent has to give up its write ends, or neither pipe would ever report its end.
  for (int* fd : {&devNull, &file, &pipeEnds[1], &execError[1]}) closeFd(*fd);
  output_ = pipeEnds[0];
  if (pid < 0) {
    closeFd(execError[0]);
    closeOutput();
    refuse(std::strerror(forkError));
    return;
  }
  ::setpgid(pid, pid);  // also here, so no signal to the group can come before the child's own call
  pid_ = pid;
  result_.started = true;
  // The report pipe closes on exec; a failed exec writes its errno first.
  int error = 0;
  ssize_t got = 0;
  for (;;) {
    pollfd p{execError[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()).count();
    // If the limit passes here, the tool counts as started and the next wait() or running() deals
    // with the deadline.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    got = ::read(execError[0], &error, sizeof(error));
    if (got >= 0 || errno != EINTR) break;
  }
  closeFd(execError[0]);
  // A whole errno means the exec failed; a read of zero bytes means the pipe closed on success.
  if (got == static_cast<ssize_t>(sizeof(error))) {
    reap();
    // reap() has just recorded the child's exit status 127 as if the tool had run, so these fields
    // are reset before refuse() gives the real reason.
    result_.started = false;
    result_.exitCode = -1;
    result_.failure.clear();
    refuse(std::strerror(error));
  }
}

ToolProcess::~ToolProcess() {
  if (!done_) stop();
  closeOutput();
}

ToolResult ToolProcess::run(std::vector<std::string> argv, milliseconds limit, ToolOptions options) {
  ToolProcess tool(std::move(argv), limit, std::move(options));
  return tool.wait();
}

bool ToolProcess::exited() {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so its pid and group number stay taken until reap()
  // has signalled the group.
  const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  // ECHILD: someone else reaped it (a test that ignores SIGCHLD).
  return (r == 0 && info.si_pid == pid_) || (r != 0 && errno == ECHILD);
}

void ToolProcess::readOutput(int timeoutMs) {
  if (output_ < 0) {
    // Without a pipe this is a plain sleep, so wait() can use this call for its naps in either
    // case.
    if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    return;
  }
  pollfd p{output_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(output_, buffer, sizeof(buffer));
    if (n > 0) {
      result_.output.append(buffer, static_cast<size_t>(n));
      pollfd more{output_, POLLIN, 0};
      // The pipe is in blocking mode, so another read is made only when poll says it will not
      // hang.
      if (::poll(&more, 1, 0) > 0) continue;
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    // With output_ at -1 later calls sleep; a pipe at its end would make poll return at once and
    // turn wait() into a busy loop.
    if (n == 0) closeOutput();  // every writer is gone
    return;
  }
}

bool ToolProcess::running() {
  if (done_) return false;
  // Emptying the pipe on each look keeps a tool with much output from getting stuck on a full one.
  readOutput(0);
  if (exited()) {
    reap();
    return false;
  }
  if (Clock::now() >= deadline_) {
    timedOut();
    return false;
  }
  return true;
}

void ToolProcess::signal(int sig) {
  // Reaches the tool alone, not its group. The pid check matters, since kill with -1 would signal
  // every process it may.
  if (!done_ && pid_ > 0) ::kill(pid_, sig);
}

ToolResult ToolProcess::wait() {
  // Short naps at first: most tools end within milliseconds.
  int nap = 1;
  while (!done_) {
    // Looked at before the deadline, so a tool that ended just in time is not reported as late.
    if (exited()) {
      reap();
      break;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) {
      timedOut();
      break;
    }
    readOutput(static_cast<int>(std::min<long long>(left, nap)));
    // The naps grow 1, 2, 4, 8, 16 and then stay at 20 ms; output arriving ends one early.
    nap = std::min(nap * 2, 20);
  }
  return result_;
}

ToolResult ToolProcess::stop() {
  if (done_) return result_;
  // Stopping a tool that still runs past its limit counts as a timeout; one that ended by itself
  // keeps its own status.
  if (Clock::now() >= deadline_ && !exited()) {
    timedOut();
    return result_;
  }
  terminate();
  return result_;
}

void ToolProcess::timedOut() {
  result_.timedOut = true;
  // Set before terminate(), because reap() only writes a failure text where there is none yet.
  result_.failure = result_.tool + " did not finish within " + limitText(limit_);
  std::fprintf(stderr, "%s\n", result_.failure.c_str());
  terminate();
}

void ToolProcess::terminate() {
  ::kill(-pid_, SIGTERM);
  // The tool has the grace period to end after SIGTERM, and its output is read meanwhile so that a
  // last write cannot block it. reap() then sends SIGKILL.
  const auto until = Clock::now() + options_.grace;
  while (!exited() && Clock::now() < until) readOutput(10);
  reap();
}

void ToolProcess::reap() {
  readOutput(0);
  // Whatever the tool left running in its group goes with it; the group cannot have been
  // reused, since its leader is not reaped yet.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  pid_t r;
  do {
    // wait4 gives the resource usage along with the status; a signal that interrupts it only leads
    // to another try.
    r = ::wait4(pid_, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  done_ = true;
  // Keeps signal() from reaching a later process that gets the same pid.
  pid_ = -1;
  closeOutput();
  if (r < 0) {
    if (result_.failure.empty()) result_.failure = result_.tool + " was reaped elsewhere; its status is lost";
    return;
  }
  // User and system time together, in seconds.
  result_.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (WIFEXITED(status)) {
    result_.exitCode = WEXITSTATUS(status);
    if (result_.exitCode != 0 && result_.failure.empty())
      result_.failure = result_.tool + " exited with status " + std::to_string(result_.exitCode);
  } else if (WIFSIGNALED(status)) {
    result_.termSignal = WTERMSIG(status);
    // After a timeout the text about the limit stays, while termSignal still tells how the tool
    // ended.
    if (result_.failure.empty())
      result_.failure = result_.tool + " was ended by signal " + std::to_string(result_.termSignal);
  }
}

void ToolProcess::closeOutput() {
  if (output_ >= 0) {
    // What is still buffered belongs to the result.
    char buffer[16384];
    ssize_t n;
    // A process that left the group may still hold the write end. Non-blocking reads take what is
    // there and stop, where a blocking one would wait for that process.
    const int flags = ::fcntl(output_, F_GETFL);
    ::fcntl(output_, F_SETFL, flags | O_NONBLOCK);
    while ((n = ::read(output_, buffer, sizeof(buffer))) > 0)
      result_.output.append(buffer, static_cast<size_t>(n));
  }
  closeFd(output_);
}

}  // namespace tool_runner
