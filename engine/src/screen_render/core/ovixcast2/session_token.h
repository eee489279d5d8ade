#pragma once
#include <string>

namespace cm {

// A new session token: a random version-4 UUID in its text form (8-4-4-4-12 lower-case hex),
// drawn from the operating system's secure random source. Safe from any thread.
std::string newSessionToken();

}  // namespace cm
