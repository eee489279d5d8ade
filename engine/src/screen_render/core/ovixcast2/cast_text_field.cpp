#include "core/ovixcast2/cast_text_field.h"

#include <cstring>

namespace {

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void copyFieldText(char* field, size_t size, const std::string& text) {
  if (field == nullptr || size == 0) return;
  std::memset(field, 0, size);
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  if (length < text.size()) {
    // A name cut inside a character would show a broken glyph; drop the whole character.
    size_t back = 0;
    while (back < 3 && length > 0 && isUtf8Continuation(text[length])) {
      --length;
      ++back;
    }
  }
  std::memcpy(field, text.data(), length);
}
