/*
 * Keeps sockets in the order their upgrades were reported and closes none itself: past the limit
 * the front entry goes back to the caller, and closed() ignores an unknown socket.
 */
#include "core/probe_service/probe_websocket_set.h"

#include <algorithm>

#include "common/logger.h"

std::optional<ProbeWebSocketSet::Entry> ProbeWebSocketSet::opened(Entry entry) {
  open_.push_back(entry);
  if (open_.size() <= limit_) return std::nullopt;
  Entry oldest = open_.front();
  open_.pop_front();
  LOG_I("close the oldest of %zu WebSocket connections", open_.size() + 1);
  return oldest;
}

void ProbeWebSocketSet::closed(int sock) {
  auto it = std::find_if(open_.begin(), open_.end(), [sock](const Entry& e) { return e.sock == sock; });
  if (it != open_.end()) open_.erase(it);
}
