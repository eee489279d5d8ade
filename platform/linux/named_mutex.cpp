/*
 * Takes an exclusive flock on a file in the user's folder and keeps the descriptor open as long as
 * the lock is owned.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

NamedMutex::~NamedMutex() { release(); }

std::string NamedMutex::folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return runtime;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] != '\0') return tmp;
  return "/tmp";
}

NamedMutex::Result NamedMutex::create(const std::string& name) {
  // An object holds one lock at a time; the earlier one is given up even if this attempt fails.
  release();
  const std::string path = folder() + "/" + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
  }
  fd_ = fd;
  return Result::Owned;
}

void NamedMutex::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
