#pragma once

namespace cm {

constexpr int ZENK_LIVE_MASTER = 1;
constexpr int ZENK_LIVE_SLAVE = 2;

// Whether live calls are admitted: 1 master, 2 slave, anything else neither (0 at start).
int& liveRole();

}  // namespace cm
