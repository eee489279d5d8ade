#include "shared_base/field_text.h"

namespace ovix_base {
namespace {

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void copyFieldText(char* field, size_t size, const char* text, size_t length) {
  if (field == nullptr || size == 0) return;
  std::memset(field, 0, size);
  if (text == nullptr) return;
  size_t n = length < size - 1 ? length : size - 1;
  if (n < length) {
    // A name cut inside a character would show a broken glyph; drop the whole character.
    size_t back = 0;
    while (back < 3 && n > 0 && isUtf8Continuation(text[n])) {
      --n;
      ++back;
    }
  }
  std::memcpy(field, text, n);
}

}  // namespace ovix_base
