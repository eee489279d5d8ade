/*
 * Wraps one IPv4 socket descriptor, stream or datagram, and closes it on destruction. The
 * constructor opens the descriptor; a datagram socket can be used at once, while a stream socket
 * counts as valid only after Connect, Bind or being filled by Accept. Close resets both the
 * descriptor and the valid flag, and the calls that need a descriptor check it first and return an
 * error value without one.
 */
#include "framework/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace util {
namespace {

// An upper wish only; the kernel may cap the queue at its own limit.
constexpr int kListenBacklog = 1024;

}  // namespace

Socket::Socket(int type) : type_(type) {
  handle_ = ::socket(AF_INET, type == kStream ? SOCK_STREAM : SOCK_DGRAM, 0);
  valid_ = handle_ >= 0 && type != kStream;
}

Socket::~Socket() { Close(); }

// Returns -2 without a descriptor, -3 when the host name cannot be resolved, and otherwise the
// result of connect, 0 or -1.
int Socket::Connect(const std::string& host, int port) {
  if (handle_ < 0) return -2;
  host_ = host;
  port_ = port;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = type_ == kStream ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    // This gives up the descriptor, and Connect opens no new one, so a later call on this object
    // returns -2.
    Close();
    return -3;
  }
  sockaddr_in addr{};
  // The hints ask for AF_INET, so the result is a sockaddr_in. Just the first address found is
  // tried.
  std::memcpy(&addr, found->ai_addr, sizeof(addr));
  ::freeaddrinfo(found);
  // The lookup got no service name, so the port has to be filled in here, in network byte order.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  valid_ = true;
  return ::connect(handle_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

bool Socket::IsValid() const { return handle_ >= 0 && valid_; }

int Socket::GetType() const { return type_; }

// Binds to all local interfaces, and a stream socket also starts listening. On failure the
// descriptor stays open.
bool Socket::Bind(int port) {
  if (handle_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(handle_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
  if (type_ == kStream && ::listen(handle_, kListenBacklog) != 0) return false;
  valid_ = true;
  return true;
}

bool Socket::Accept(Socket& out) {
  if (handle_ < 0) return false;
  int accepted = ::accept(handle_, nullptr, nullptr);
  if (accepted < 0) return false;
  // Releases the descriptor out held before, which would leak when overwritten.
  out.Close();
  out.handle_ = accepted;
  out.valid_ = true;
  return out.handle_ >= 0;
}

// Can be called repeatedly: the descriptor becomes -1, so a second call, or the destructor after
// it, does not close a number the system has since reused.
void Socket::Close() {
  if (handle_ >= 0) {
    ::shutdown(handle_, SHUT_RDWR);
    ::close(handle_);
  }
  handle_ = -1;
  valid_ = false;
}

// Repeats until all is sent or an error occurs, and returns the bytes sent, so a result below len
// means failure part way. If 600 of 1000 bytes go out first, the next round sends 400 from offset
// 600.
int Socket::Send(const char* data, int len) {
  if (handle_ < 0) return -1;
  int sent = 0;
  while (sent < len) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process.
    ssize_t n = ::send(handle_, data + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
    // A signal interrupted the call before any byte was sent, so the same part is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<int>(n);
  }
  return sent;
}

int Socket::Recv(char* buf, int size) {
  if (handle_ < 0) return -1;
  // A single read that may return fewer bytes than asked; on a stream, 0 means the peer has
  // finished sending.
  return static_cast<int>(::recv(handle_, buf, static_cast<size_t>(size), 0));
}

int Socket::SendTo(const char* data, int len, const sockaddr* to, int tolen) {
  if (handle_ < 0) return -1;
  return static_cast<int>(
      ::sendto(handle_, data, static_cast<size_t>(len), MSG_NOSIGNAL, to, static_cast<socklen_t>(tolen)));
}

int Socket::RecvFrom(char* buf, int size, sockaddr* from, int* fromlen) {
  if (handle_ < 0) return -1;
  // fromlen goes in as the size of the address buffer and comes back as the length of the address.
  socklen_t len = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
  // Linux cuts an oversized datagram silently; MSG_TRUNC makes the result its real length.
  ssize_t n = ::recvfrom(handle_, buf, static_cast<size_t>(size), MSG_TRUNC, fromlen ? from : nullptr,
                         fromlen ? &len : nullptr);
  if (fromlen) *fromlen = static_cast<int>(len);
  // Can exceed size: a 2000-byte datagram read into 1500 bytes returns 2000, with 1500 in buf.
  // Compare with size before using the result as a length.
  return static_cast<int>(n);
}

bool Socket::GetPeerAddress(std::string& ip, unsigned short& port) {
  if (handle_ < 0) return false;
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (::getpeername(handle_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  // The address is in network byte order, so its bytes in memory are already in dotted order on
  // any machine.
  const auto* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  ip = text;
  port = ntohs(addr.sin_port);
  return true;
}

int Socket::SetKeepAlive() {
  if (handle_ < 0) return -1;
  int on = 1;
  return ::setsockopt(handle_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
}

int Socket::SetRecvBufSize(int size) {
  if (handle_ < 0) return -1;
  // The size is a request; the kernel may adjust it, and Linux doubles it for its own bookkeeping.
  return ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

int Socket::SetSendBufSize(int size) {
  if (handle_ < 0) return -1;
  return ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
}

}  // namespace util
