#include "common/utf8_text.h"

#include <cstring>

namespace ovix_receivers::common {

std::string utf8_prefix(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Step back over continuation bytes to the lead byte of the character that would be cut.
  size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
  if (lead < end || (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = lead;
  return text.substr(0, end);
}

void copy_utf8_field(char* field, size_t size, const std::string& text) {
  if (size == 0) return;
  const std::string prefix = utf8_prefix(text, size - 1);
  std::memcpy(field, prefix.data(), prefix.size());
  std::memset(field + prefix.size(), 0, size - prefix.size());
}

}  // namespace ovix_receivers::common
