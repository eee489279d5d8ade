/*
 * Allocates the receive buffer on first use; the destructor frees it.
 */
#include "framework/io_thread.h"

namespace cm {

IOThread::~IOThread() { delete[] receiveBuffer_; }

char* IOThread::receiveBuffer() {
  if (!receiveBuffer_) receiveBuffer_ = new char[kReceiveBufferSize];
  return receiveBuffer_;
}

}  // namespace cm
