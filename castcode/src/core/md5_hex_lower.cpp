/*
 * Wraps the shared MD5 helper and turns its empty result into an exception, so callers never
 * receive an empty digest.
 */
#include "core/md5_hex_lower.h"

#include <stdexcept>

#include "shared_base/md5.h"

namespace castcode {

std::string md5HexLower(const std::string& text) {
  std::string hex = ovix_base::md5Hex(text.data(), text.size(), ovix_base::HexCase::Lower);
  if (hex.empty()) throw std::runtime_error("MD5 digest failed");
  return hex;
}

}  // namespace castcode
