#pragma once
#include <cstddef>

#include "framework/reactor_thread.h"

namespace cm {

// The reactor thread that also owns the receive buffer every socket on it reads into.
class IOThread : public ReactorThread {
 public:
  static constexpr size_t kReceiveBufferSize = 0x40000;

  explicit IOThread(const char* name) : ReactorThread(name) {}
  ~IOThread() override;

  // Only touched on this thread; contents are valid until the next read on it.
  char* receiveBuffer();

 private:
  char* receiveBuffer_ = nullptr;
};

}  // namespace cm
