/*
 * Exchanges UDP datagrams with one peer port through a connected socket, whose descriptor all
 * methods share. A successful open() must come first; until then sends return false and receives
 * return nullopt.
 */
#include "sender_client/udp_sender_link.h"

#include <unistd.h>

#include <vector>

#include "link_socket.h"

namespace sender_client {

bool UdpSenderLink::open(uint16_t port) {
  close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return false;
  // Port 0 makes bind pick a free port, which localPort() can report.
  sockaddr_in local = loopback(0);
  sockaddr_in remote = loopback(port);
  // Connected, so only the receiver's datagrams are read.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
    close();
    return false;
  }
  return true;
}

bool UdpSenderLink::sendBytes(const std::string& bytes) {
  if (fd_ < 0) return false;
  return ::send(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> UdpSenderLink::receiveText(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  // One fixed deadline, so retries after errors don't extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<char> buffer(65536);
  while (readableBefore(fd_, deadline)) {
    // An empty datagram gives n == 0 and returns an empty string, not nullopt.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // An ICMP refusal from a closed port shows as an error; keep waiting for a datagram.
    if (n >= 0) return std::string(buffer.data(), static_cast<size_t>(n));
  }
  return std::nullopt;
}

uint16_t UdpSenderLink::localPort() const { return boundPort(fd_); }

void UdpSenderLink::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a repeated close() a no-op.
  fd_ = -1;
}

}  // namespace sender_client
