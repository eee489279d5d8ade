/*
 * Names the cast protocols and pairs one with an id, so a cast can be ended through its own
 * library.
 */
#pragma once
#include <cstdint>

namespace ovix_receivers::network::cast_protocol {

enum class CastProtocol : int {
  Airplay = 0,
  Ovixcast = 1,
};

// One admitted cast.
struct ActiveSession {
  uint32_t id = 0;
  CastProtocol protocol = CastProtocol::Ovixcast;
};

}  // namespace ovix_receivers::network::cast_protocol
