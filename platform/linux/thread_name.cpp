#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace platform {

void setCurrentThreadName(const char* name) {
  // The kernel refuses names over 15 bytes, so cut rather than fail.
  char buf[16] = {};
  std::strncpy(buf, name ? name : "", sizeof(buf) - 1);
  pthread_setname_np(pthread_self(), buf);
}

std::string currentThreadName() {
  char buf[16] = {};
  pthread_getname_np(pthread_self(), buf, sizeof(buf));
  return buf;
}

}  // namespace platform
