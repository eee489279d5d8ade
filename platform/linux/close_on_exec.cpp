/*
 * Adds the close-on-exec flag to a descriptor, keeping its other flags.
 */
#include "platform/close_on_exec.h"

#include <fcntl.h>

namespace platform {

void setCloseOnExec(int fd) {
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace platform
