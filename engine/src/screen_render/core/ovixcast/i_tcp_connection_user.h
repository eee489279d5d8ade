#pragma once

namespace cm {

// What a TCP connection reports to the object that took it over; results are ignored.
class ITcpConnectionUser {
 public:
  // data points into the reactor thread's shared buffer and is valid only during the call.
  virtual int onData(const char* data, unsigned len) = 0;
  virtual int onWritable() = 0;
  virtual int onClose(int reason) = 0;
  // Never raised by the connection; users report their own errors through it.
  virtual int onError(int reason) = 0;
  // False while the peer has not logged in: such connections are closed after a short
  // while, and are the first to make room for new ones.
  virtual bool established() const { return true; }
  virtual ~ITcpConnectionUser() = default;
};

}  // namespace cm
