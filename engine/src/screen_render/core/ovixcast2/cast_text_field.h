#pragma once
// Texts of the fixed-size call records: cut to fit, always NUL-terminated.
#include <cstddef>
#include <string>

// Copies `text` into `field` of `size` bytes: at most size - 1 bytes, never
// ending inside a UTF-8 sequence, the rest of the field zero.
void copyFieldText(char* field, size_t size, const std::string& text);

template <size_t N>
void copyFieldText(char (&field)[N], const std::string& text) {
  copyFieldText(field, N, text);
}
