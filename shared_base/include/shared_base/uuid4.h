#pragma once
// Random version-4 UUIDs as 36 lower-case characters, from the system's secure random source.
#include <string>

namespace ovix_base {

// Throws std::runtime_error when no secure random bytes can be had.
std::string newUuid4();

}  // namespace ovix_base
