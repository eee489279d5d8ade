/*
 * Hashes bytes through the shared MD5 routine with upper-case digits; a token is hashed over its
 * characters, without a terminator.
 */
#include "common/md5.h"

#include "shared_base/md5.h"

namespace ovix_conn {

std::string md5HexUpper(const void* data, size_t length) {
  return ovix_base::md5Hex(data, length, ovix_base::HexCase::Upper);
}

std::string hashToken(const std::string& token) { return md5HexUpper(token.data(), token.size()); }

}  // namespace ovix_conn
