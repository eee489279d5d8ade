#pragma once
#include <cstdint>

#include "framework/i_event.h"
#include "interface/interface/ovix_media_start_params.h"

// Starts a media-engine session on the reactor thread with a copy of the host's parameters.
class StartMediaEvent : public cm::IEvent {
 public:
  StartMediaEvent(int32_t playerId, const OvixMediaStartParams& params)
      : playerId_(playerId), params_(params) {}
  int execute() override;

 private:
  int32_t playerId_;
  OvixMediaStartParams params_;
};
