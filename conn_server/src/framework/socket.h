#pragma once
// Thin wrapper over one IPv4 socket; every call that needs a handle fails without one.
#include <sys/socket.h>

#include <string>

namespace util {

class Socket {
 public:
  static constexpr int kStream = 1;
  static constexpr int kDatagram = 2;

  // A stream socket becomes valid after Bind or Connect, a datagram socket as soon as it exists.
  explicit Socket(int type);
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // -2 without a handle, -3 for an unknown host, else the result of connect().
  virtual int Connect(const std::string& host, int port);
  virtual bool IsValid() const;
  virtual int GetType() const;
  // Any local IPv4 address; a stream socket then listens.
  virtual bool Bind(int port);
  virtual bool Accept(Socket& out);
  virtual void Close();
  // Sends until every byte is out or a send fails; returns the bytes sent.
  virtual int Send(const char* data, int len);
  virtual int Recv(char* buf, int size);
  virtual int SendTo(const char* data, int len, const sockaddr* to, int tolen);
  // Reports the datagram's full length, so a caller can see that it did not fit in size.
  virtual int RecvFrom(char* buf, int size, sockaddr* from, int* fromlen);
  virtual bool GetPeerAddress(std::string& ip, unsigned short& port);
  virtual int SetKeepAlive();
  virtual int SetRecvBufSize(int size);
  virtual int SetSendBufSize(int size);

  int GetHandle() const { return handle_; }

 private:
  int handle_ = -1;
  int type_;
  bool valid_ = false;
  std::string host_;
  int port_ = 0;
};

}  // namespace util
