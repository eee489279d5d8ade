#pragma once
// The open "/v2/ipc" WebSocket connections, oldest first, kept under a cap so
// peers that never leave cannot hold the server's descriptors.
#include <cstddef>
#include <deque>
#include <optional>

class ProbeWebSocketSet {
 public:
  // One upgraded connection, by its socket.
  struct Entry {
    int sock;
  };

  explicit ProbeWebSocketSet(size_t limit) : limit_(limit) {}

  // Adds a connection whose upgrade was sent; returns the oldest when the cap is passed,
  // which the caller closes.
  std::optional<Entry> opened(Entry entry);
  // Forgets a connection that has ended.
  void closed(int sock);
  size_t size() const { return open_.size(); }
  const std::deque<Entry>& entries() const { return open_; }

 private:
  size_t limit_;
  std::deque<Entry> open_;
};
