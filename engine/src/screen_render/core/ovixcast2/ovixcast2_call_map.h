#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "core/ovixcast2/ovixcast2_call.h"

namespace cm {

// A session's calls, keyed by session id.
using OvixCast2CallMap = std::map<int32_t, std::shared_ptr<OvixCast2Call>>;

}  // namespace cm
