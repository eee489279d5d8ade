#include "core/probe_service/probe_websocket_set.h"

#include <civetweb.h>

#include <algorithm>

#include "common/logger.h"

namespace {

// 1001 "going away", big-endian, as the close frame's status.
const char kGoingAway[] = {'\x03', '\xe9'};

}  // namespace

void ProbeWebSocketSet::opened(mg_connection* conn) {
  std::lock_guard<std::mutex> lock(m_);
  open_.push_back(conn);
  while (open_.size() > limit_) {
    mg_connection* oldest = open_.front();
    open_.pop_front();
    // Safe while we hold the lock: the oldest's close handler waits for it before the library frees the connection.
    LOG_I("close the oldest of %zu WebSocket connections", open_.size() + 1);
    mg_websocket_write(oldest, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, kGoingAway, sizeof(kGoingAway));
    // The library's read loop ends at its next timeout even if the peer never answers the close.
    mg_disable_connection_keep_alive(oldest);
  }
}

void ProbeWebSocketSet::closed(const mg_connection* conn) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = std::find(open_.begin(), open_.end(), conn);
  if (it != open_.end()) open_.erase(it);
}

size_t ProbeWebSocketSet::size() const {
  std::lock_guard<std::mutex> lock(m_);
  return open_.size();
}
