#pragma once
// Host records hold NUL-terminated texts in fixed arrays; read up to the NUL, never past the array.
#include <cstddef>
#include <cstring>
#include <string>

namespace ovix_conn {

template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Cuts to N - 1 bytes and always terminates.
template <size_t N>
void copyToField(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace ovix_conn
