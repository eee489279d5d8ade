#pragma once
#include <cstddef>
#include <string>

namespace ovix_receivers::common {

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// character, so a fixed-size field never holds half a character.
std::string utf8_prefix(const std::string& text, size_t max_bytes);

// Copies the UTF-8 prefix that fits into `field` (size bytes, NUL included) and ends it with NUL.
void copy_utf8_field(char* field, size_t size, const std::string& text);

}  // namespace ovix_receivers::common
