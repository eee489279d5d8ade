#pragma once
// Texts in fixed-size character fields: cut to fit, never inside a UTF-8 character, always
// NUL-terminated, the rest of the field zero; read back up to the NUL, never past the field.
#include <cstddef>
#include <cstring>
#include <string>

namespace ovix_base {

void copyFieldText(char* field, size_t size, const char* text, size_t length);

inline void copyFieldText(char* field, size_t size, const std::string& text) {
  copyFieldText(field, size, text.data(), text.size());
}

template <size_t N>
void copyFieldText(char (&field)[N], const std::string& text) {
  copyFieldText(field, N, text.data(), text.size());
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace ovix_base
