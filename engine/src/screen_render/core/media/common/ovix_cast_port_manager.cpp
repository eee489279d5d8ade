#include "core/media/common/ovix_cast_port_manager.h"

#include "common/logger.h"

OvixCastPortManager& OvixCastPortManager::instance() {
  static OvixCastPortManager manager;
  return manager;
}

void OvixCastPortManager::advanceCursor() {
  // Wider than 16 bits, so a range ending at 65535 cannot wrap the cursor to 0.
  uint32_t next = static_cast<uint32_t>(cursor_) + 2;
  cursor_ = next > max_ ? min_ : static_cast<uint16_t>(next);
}

uint16_t OvixCastPortManager::GetFreePort() {
  if (cursor_ > max_ || cursor_ < min_) cursor_ = min_;
  const uint32_t candidates = static_cast<uint32_t>(max_) - min_ + 1;
  for (uint32_t i = 0; i < candidates; ++i) {
    uint16_t port = cursor_;
    if (!used_.test(port - min_)) {
      used_.set(port - min_);
      LOG_D("[PortManager] OvixCastPortManager::GetFreePort %d", port);
      advanceCursor();
      return port;
    }
    advanceCursor();
  }
  return 0;
}

void OvixCastPortManager::ReleasePort(uint16_t port) {
  if (!inRange(port)) return;
  LOG_D("[PortManager] OvixCastPortManager::ReleasePort %d", port);
  used_.reset(port - min_);
}

void OvixCastPortManager::setPortRange(uint16_t minimum, uint16_t maximum) {
  if (minimum < maximum) {
    min_ = minimum;
    // The used-port set covers at most kMaxSpan ports; a wider range is cut to it.
    max_ = static_cast<uint32_t>(maximum) - minimum >= kMaxSpan
               ? static_cast<uint16_t>(minimum + kMaxSpan - 1)
               : maximum;
  } else {
    min_ = kDefaultMin;
    max_ = kDefaultMax;
  }
  cursor_ = min_;
}
