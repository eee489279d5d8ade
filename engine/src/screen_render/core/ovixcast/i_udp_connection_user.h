#pragma once

namespace cm {

// What a UDP peer connection reports to its user; the same shape as the TCP user.
class IUdpConnectionUser {
 public:
  // One datagram, followed in the buffer by a NUL byte; valid only during the call.
  virtual int onData(const char* data, unsigned len) = 0;
  virtual int onWritable() = 0;
  virtual int onClose(int reason) = 0;
  virtual int onError(int reason) = 0;
  // False while the peer has not logged in: such peers are the first to make room.
  virtual bool established() const { return true; }
  virtual ~IUdpConnectionUser() = default;
};

}  // namespace cm
