#pragma once

#include <QMetaType>

namespace ovix_receivers::media {

// 0 pushed stream with a view (engine casts), 1 and 3 AirPlay kinds without a view,
// 2 a URL the player opens with its own demuxer.
enum PlayerType : int {
  kPlayerPushed = 0,
  kPlayerAirplayKind1 = 1,
  kPlayerUrl = 2,
  kPlayerAirplayKind3 = 3,
};

}  // namespace ovix_receivers::media

Q_DECLARE_METATYPE(ovix_receivers::media::PlayerType)
