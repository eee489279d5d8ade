#pragma once
#include <cstdint>

#include "framework/i_event.h"

// Tears a media-engine session down on the reactor thread.
class StopMediaEvent : public cm::IEvent {
 public:
  explicit StopMediaEvent(int32_t playerId) : playerId_(playerId) {}
  int execute() override;

 private:
  int32_t playerId_;
};
