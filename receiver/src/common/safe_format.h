#pragma once
// printf-style templates filled without the runtime's variadic formatting: each argument is
// turned into text by its own type and put in the place of the next conversion,
// whose flags, width, precision and letter only mark the place.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace ovix_receivers::common {

std::string to_format_text(const char* text);
std::string to_format_text(const std::string& text);
std::string to_format_text(const QString& text);
// Pointers are written as 16 upper-case hexadecimal digits, zero-padded, without a prefix.
std::string to_format_text(const void* pointer);
std::string to_format_text(long long value);
std::string to_format_text(unsigned long long value);

template <typename T,
          typename std::enable_if<std::is_integral<T>::value || std::is_enum<T>::value, int>::type = 0>
std::string to_format_text(T value) {
  if constexpr (std::is_enum<T>::value) {
    return to_format_text(static_cast<typename std::underlying_type<T>::type>(value));
  } else if constexpr (std::is_signed<T>::value) {
    return to_format_text(static_cast<long long>(value));
  } else {
    return to_format_text(static_cast<unsigned long long>(value));
  }
}

template <typename T>
std::string to_format_text(T* pointer) {
  return to_format_text(static_cast<const void*>(pointer));
}
inline std::string to_format_text(char* text) { return to_format_text(static_cast<const char*>(text)); }

// Replaces the next conversion at or after `cursor` by `argument` and moves the cursor past
// it; when there is none, appends a blank and the argument and returns false.
bool replace_next_conversion(std::string& text, size_t& cursor, const std::string& argument);
// Each literal "%%" becomes "%".
std::string collapse_percent_pairs(std::string text);

std::string format_with_texts(const char* format, const std::vector<std::string>& arguments);

template <typename... Args>
std::string safe_format(const char* format, const Args&... args) {
  return format_with_texts(format, std::vector<std::string>{to_format_text(args)...});
}

}  // namespace ovix_receivers::common
