#pragma once
#include <string>

namespace castcode {

// Login tokens and checksums prove the device to the server, so log lines never show them.
std::string maskValue(const std::string& value);

// Masks the values of "token" and "checksum" members in a JSON text (also a malformed one).
std::string maskSecrets(const std::string& text);

}  // namespace castcode
