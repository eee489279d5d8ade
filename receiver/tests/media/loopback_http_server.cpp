/*
 * Serves one in-memory body over plain HTTP from a background thread, so that a URL reader can
 * meet a full, a stalled or a cut-off reply. The constructor has its port before it starts the
 * thread; serve() then takes one connection at a time until the destructor sets the stop flag and
 * joins. The request is read but not interpreted, so each path gets the same body.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace media_test {

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LoopbackHttpServer::LoopbackHttpServer(std::vector<char> body, size_t stall_after, bool hang_up)
    : body_(std::move(body)), stall_after_(stall_after), hang_up_(hang_up) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(listen_fd_, 8);
  socklen_t len = sizeof(addr);
  // The address was bound with port 0, so the kernel picked a free port; it is read back here for
  // url().
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  // Joined before the listening socket is closed, as serve() still polls it; its 10 ms poll
  // timeout lets it notice the flag.
  thread_.join();
  close(listen_fd_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::serve() {
  std::vector<int> clients;
  while (!stop_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (poll(&pfd, 1, 10) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++requests_;
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd rp{fd, POLLIN, 0};
      if (poll(&rp, 1, 1000) <= 0) break;
      const ssize_t n = recv(fd, request, sizeof(request), 0);
      if (n <= 0) break;
      head.append(request, static_cast<size_t>(n));
    }
    // Content-Length gives the whole body even when fewer bytes follow, so the client knows that
    // more is due.
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nConnection: close\r\n\r\n";
    send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    const size_t limit = stall_after_ > 0 ? std::min(stall_after_, body_.size()) : body_.size();
    size_t sent = 0;
    while (sent < limit && !stop_) {
      const ssize_t n = send(fd, body_.data() + sent, limit - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (stall_after_ > 0 && !hang_up_) {
      clients.push_back(fd);  // keep it open and silent
    } else {
      close(fd);
    }
  }
  for (int fd : clients) close(fd);
}

}  // namespace media_test
