/*
 * Fills printf-style templates with arguments that are already text, so a conversion letter that
 * doesn't fit its argument can't misread memory. One cursor runs through the template while the
 * arguments are placed from left to right, and the "%%" pairs are collapsed at the end.
 */
#include "common/safe_format.h"

#include <cstdio>
#include <cstring>

namespace ovix_receivers::common {

namespace {

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// strchr also finds the terminating NUL, hence the second test.
bool is_conversion_letter(char c) { return std::strchr("AEFGXacdefgiopsux", c) != nullptr && c != '\0'; }

// Length of the conversion starting with the "%" at `start`, or 0 when it is none.
size_t conversion_length(const std::string& text, size_t start) {
  // "%08llX" gives 6. A "*" width is not recognized, so "%*d" stays plain text. A blank is a flag,
  // so "100% sure" contains the conversion "% s"; a literal percent sign needs "%%".
  const size_t n = text.size();
  size_t i = start + 1;
  while (i < n && is_flag(text[i])) ++i;
  while (i < n && is_digit(text[i])) ++i;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i + 1 < n && ((text[i] == 'h' && text[i + 1] == 'h') || (text[i] == 'l' && text[i + 1] == 'l'))) {
    i += 2;
  } else if (i < n && std::strchr("hljztL", text[i]) != nullptr) {
    ++i;
  }
  if (i >= n || !is_conversion_letter(text[i])) return 0;
  return i + 1 - start;
}

}  // namespace

std::string to_format_text(const char* text) {
  // Constructing a std::string from a null pointer is undefined, so null gets its own text.
  return text == nullptr ? std::string("(null)") : std::string(text);
}

std::string to_format_text(const std::string& text) { return text; }

std::string to_format_text(const QString& text) { return text.toUtf8().toStdString(); }

std::string to_format_text(const void* pointer) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
  return buffer;
}

std::string to_format_text(long long value) { return std::to_string(value); }

std::string to_format_text(unsigned long long value) { return std::to_string(value); }

bool replace_next_conversion(std::string& text, size_t& cursor, const std::string& argument) {
  const size_t n = text.size();
  size_t i = cursor;
  while (i < n) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    if (text[i + 1] == '%') {
      // Skips both signs, so the "%d" inside "%%d" is not taken for a conversion.
      i += 2;
      continue;
    }
    const size_t length = conversion_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    text.replace(i, length, argument);
    // Continuing behind the inserted text keeps a "%d" inside an argument from being filled by the
    // next one.
    cursor = i + argument.size();
    return true;
  }
  // Surplus arguments stay visible: "x" with "a" and "b" gives "x a b".
  text += ' ';
  text += argument;
  cursor = text.size();
  return false;
}

std::string collapse_percent_pairs(std::string text) {
  size_t i = 0;
  while (i + 1 < text.size()) {
    // The step after the erase passes the sign that was kept, so "%%%%" becomes "%%".
    if (text[i] == '%' && text[i + 1] == '%') text.erase(i, 1);
    ++i;
  }
  return text;
}

std::string format_with_texts(const char* format, const std::vector<std::string>& arguments) {
  std::string text = format == nullptr ? std::string() : std::string(format);
  size_t cursor = 0;
  for (const std::string& argument : arguments) replace_next_conversion(text, cursor, argument);
  // Must come last: collapsing earlier would turn "%%d" into a conversion.
  return collapse_percent_pairs(std::move(text));
}

}  // namespace ovix_receivers::common
