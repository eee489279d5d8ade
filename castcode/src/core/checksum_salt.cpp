/*
 * Reads the salt from the environment on each call, falling back to the built-in default.
 */
#include "core/checksum_salt.h"

#include <cstdlib>

namespace castcode {

std::string checksumSalt() {
  const char* value = std::getenv(kChecksumSaltVariable);
  return value != nullptr && *value != '\0' ? value : kDefaultChecksumSalt;
}

}  // namespace castcode
