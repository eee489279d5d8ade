#pragma once
#include <string>

namespace castcode {

// MD5 digest of the text's bytes as 32 lower-case hexadecimal digits.
std::string md5HexLower(const std::string& text);

}  // namespace castcode
