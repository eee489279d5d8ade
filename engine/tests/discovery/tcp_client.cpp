/*
 * A small blocking client for loopback connections, plus builders for WebSocket requests and
 * frames. Received bytes collect in one buffer that readMore fills and the other read calls
 * consume, so data beyond one reply waits for the next call. The end of the connection is
 * remembered once seen. Connect first, then send and read.
 */
#include "tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// Looks only after a line break, which skips the status line, and ignores case. Without the header
// the length is 0, as for a 101 reply.
size_t contentLength(const std::string& headers) {
  size_t pos = 0;
  while ((pos = headers.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (strncasecmp(headers.c_str() + pos, "Content-Length:", 15) == 0) {
      return static_cast<size_t>(std::stoul(headers.substr(pos + 15)));
    }
  }
  return 0;
}

}  // namespace

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::connect(uint16_t port) {
  // The descriptor is kept even if connecting fails; the destructor closes it.
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

bool TcpClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// True means that bytes were added. False means the time ran out or the connection ended, and only
// eof_ tells the two apart; a receive error counts as an end.
bool TcpClient::readMore(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

std::string TcpClient::readResponse(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()); };
  size_t headerEnd;
  while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (left().count() <= 0 || !readMore(left())) return "";
  }
  // For a 404 reply the headers end at 42, so the total is 42 + 4 + 20 = 66 bytes.
  size_t total = headerEnd + 4 + contentLength(buffer_.substr(0, headerEnd + 2));
  while (buffer_.size() < total) {
    if (left().count() <= 0 || !readMore(left())) return "";
  }
  std::string response = buffer_.substr(0, total);
  buffer_.erase(0, total);
  return response;
}

// Makes at most one read, of up to 4096 bytes, and hands out whatever was buffered before as well.
std::string TcpClient::readSome(std::chrono::milliseconds timeout) {
  readMore(timeout);
  std::string out;
  out.swap(buffer_);
  return out;
}

bool TcpClient::waitClosed(std::chrono::milliseconds timeout, std::string* rest) {
  auto end = Clock::now() + timeout;
  // With a timeout of 0 the loop does not run, so only an end seen by an earlier read is reported.
  while (!eof_ && Clock::now() < end) {
    readMore(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  }
  if (rest) *rest = buffer_;
  return eof_;
}

std::string webSocketFrame(uint8_t opcode, const std::string& payload) {
  const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  // The top bit marks a masked payload, as clients must send. The length has to stay at or below
  // 125, since 126 and 127 announce a longer length field.
  frame += static_cast<char>(0x80 | payload.size());
  for (uint8_t m : mask) frame += static_cast<char>(m);
  // The mask repeats every four bytes: 'h' (0x68) with 0x12 becomes 0x7A.
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

std::string webSocketUpgradeRequest(const std::string& path) {
  return "GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1:8185\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}
