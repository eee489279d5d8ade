/*
 * Asks the kernel for the thread's id by a raw system call.
 */
#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int32_t currentThreadId() { return static_cast<int32_t>(syscall(SYS_gettid)); }

}  // namespace platform
