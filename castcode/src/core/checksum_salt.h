#pragma once
#include <string>

namespace castcode {

// Environment variable that overrides the salt the server shares with its clients.
inline constexpr const char* kChecksumSaltVariable = "OVIXCASTCODE_CHECKSUM_SALT";
inline constexpr const char* kDefaultChecksumSalt = "qzkvmhtra";

// The deployment's salt; the default when the variable is unset or empty.
std::string checksumSalt();

}  // namespace castcode
