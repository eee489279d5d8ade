#include "shared_base/secret_mask.h"

#include <cstring>

namespace ovix_base {
namespace {

// JSON embedded in a string escapes its quotes: a quote of nesting level L is
// preceded by a run of backslashes r with r % 2^(L+1) == 2^L - 1. `escape` is
// that 2^L - 1, the backslashes that belong to the quote itself.
size_t quoteEscape(size_t run) {
  size_t escape = 0;
  while (run % (2 * (escape + 1)) != escape) escape = 2 * escape + 1;
  return escape;
}

size_t backslashesBefore(const std::string& text, size_t pos) {
  size_t run = 0;
  while (pos > run && text[pos - run - 1] == '\\') ++run;
  return run;
}

bool isQuoteOfLevel(const std::string& text, size_t pos, size_t escape) {
  if (pos >= text.size() || text[pos] != '"') return false;
  return backslashesBefore(text, pos) % (2 * (escape + 1)) == escape;
}

size_t skipSpace(const std::string& text, size_t pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
    ++pos;
  return pos;
}

// End (one past) of the value that starts at `pos`, at nesting level `escape`.
size_t valueEnd(const std::string& text, size_t pos, size_t escape) {
  const std::string quote = std::string(escape, '\\') + '"';
  if (text.compare(pos, quote.size(), quote) == 0) {
    for (size_t i = pos + quote.size(); i < text.size(); ++i) {
      if (isQuoteOfLevel(text, i, escape)) return i + 1;
    }
    return text.size();  // cut short: hide the rest
  }
  if (text[pos] == '{' || text[pos] == '[') {
    int depth = 0;
    for (size_t i = pos; i < text.size(); ++i) {
      if (text[i] == '{' || text[i] == '[') ++depth;
      if ((text[i] == '}' || text[i] == ']') && --depth == 0) return i + 1;
    }
    return text.size();
  }
  size_t i = pos;
  while (i < text.size() && std::strchr(",}] \t\r\n\\\"", text[i]) == nullptr) ++i;
  return i;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

size_t hexRun(const std::string& text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && isHex(text[end])) ++end;
  return end - pos;
}

// Length of a UUID form (8-4-4-4-12 hexadecimal digits) starting at `pos`, or 0.
size_t uuidAt(const std::string& text, size_t pos) {
  static const size_t kGroups[] = {8, 4, 4, 4, 12};
  size_t at = pos;
  for (size_t g = 0; g < 5; ++g) {
    if (g > 0) {
      if (at >= text.size() || text[at] != '-') return 0;
      ++at;
    }
    if (hexRun(text, at) != kGroups[g]) return 0;
    at += kGroups[g];
  }
  return at - pos;
}

}  // namespace

// A text that does not parse can still carry a token or its digest outside any known key:
// every UUID form and every run of 32 or more hexadecimal digits goes.
std::string maskTokenLike(const std::string& text) {
  constexpr size_t kDigestDigits = 32;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (!isHex(text[pos])) {
      out += text[pos++];
      continue;
    }
    const size_t uuid = uuidAt(text, pos);
    const size_t run = hexRun(text, pos);
    if (uuid != 0 || run >= kDigestDigits) {
      out += "***";
      pos += uuid != 0 ? uuid : run;
      continue;
    }
    out.append(text, pos, run);
    pos += run;
  }
  return out;
}

std::string maskJsonSecrets(const std::string& text, std::initializer_list<const char*> keys,
                            const char* mask) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '"') {
      out += text[pos++];
      continue;
    }
    const size_t escape = quoteEscape(backslashesBefore(text, pos));
    bool masked = false;
    for (const char* key : keys) {
      const size_t length = std::strlen(key);
      const size_t close = pos + 1 + length + escape;
      if (text.compare(pos + 1, length, key) != 0 || !isQuoteOfLevel(text, close, escape)) continue;
      if (text.compare(pos + 1 + length, escape, std::string(escape, '\\')) != 0) continue;
      size_t colon = skipSpace(text, close + 1);
      if (colon >= text.size() || text[colon] != ':') continue;
      const size_t value = skipSpace(text, colon + 1);
      const std::string quote = std::string(escape, '\\') + '"';
      out.append(text, pos, value - pos);
      out += quote + mask + quote;
      pos = value < text.size() ? valueEnd(text, value, escape) : value;
      masked = true;
      break;
    }
    if (!masked) out += text[pos++];
  }
  return out;
}

}  // namespace ovix_base
