#pragma once
// A per-user named mutex that one process at a time can own (the Windows named mutex): a lock
// file held with flock in $XDG_RUNTIME_DIR, else the temporary folder. The lock goes with the
// process, also when it crashes.
#include <string>

namespace platform {

class NamedMutex {
 public:
  enum class Result { Owned, AlreadyExists, Failed };

  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // `name` is a file name without a folder.
  Result create(const std::string& name);
  void release();

  static std::string folder();

 private:
  int fd_ = -1;
};

}  // namespace platform
