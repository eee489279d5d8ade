/*
 * Carries texts over a loopback TCP connection, each ended by a null byte because TCP keeps no
 * message borders. Received bytes collect in pending_, from which takeText() cuts one complete
 * text at a time.
 */
#include "sender_client/tcp_sender_link.h"

#include <unistd.h>

#include "link_socket.h"

namespace sender_client {

bool TcpSenderLink::open(uint16_t port) {
  // Drops an earlier connection and its half-received bytes, which must not run into the new
  // stream.
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in remote = loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
    close();
    return false;
  }
  return true;
}

bool TcpSenderLink::sendText(const std::string& text) { return sendBytes(text + std::string(1, '\0')); }

bool TcpSenderLink::sendBytes(const std::string& bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> TcpSenderLink::takeText() {
  const size_t end = pending_.find('\0');
  if (end == std::string::npos) return std::nullopt;
  std::string text = pending_.substr(0, end);
  // Removes the null byte too; texts that came in the same read stay for the next call.
  pending_.erase(0, end + 1);
  return text;
}

std::optional<std::string> TcpSenderLink::receiveText(std::chrono::milliseconds timeout) {
  // Comes before the closed check, so texts received before the peer closed are still delivered.
  if (auto text = takeText()) return text;
  if (fd_ < 0 || closedByPeer_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (readableBefore(fd_, deadline)) {
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      closedByPeer_ = true;
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    if (auto text = takeText()) return text;
  }
  return std::nullopt;
}

uint16_t TcpSenderLink::localPort() const { return boundPort(fd_); }

void TcpSenderLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

}  // namespace sender_client
