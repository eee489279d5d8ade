#pragma once
// MD5 (RFC 1321) for the session token digest the dongle echoes back.
#include <cstddef>
#include <string>

namespace ovix_conn {

// 32 upper-case hexadecimal digits.
std::string md5HexUpper(const void* data, size_t length);
std::string hashToken(const std::string& token);

}  // namespace ovix_conn
