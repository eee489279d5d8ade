#pragma once
// The open "/v2/ipc" WebSocket connections, oldest first, kept under a cap so
// peers that never leave cannot use up the server's connection threads.
#include <cstddef>
#include <deque>
#include <mutex>

struct mg_connection;

class ProbeWebSocketSet {
 public:
  explicit ProbeWebSocketSet(size_t limit) : limit_(limit) {}

  // Called on the new connection's thread once its upgrade was sent; closes the oldest beyond the cap.
  void opened(mg_connection* conn);
  // Called on the connection's thread before the library lets go of it.
  void closed(const mg_connection* conn);
  size_t size() const;

 private:
  size_t limit_;
  mutable std::mutex m_;
  std::deque<mg_connection*> open_;
};
