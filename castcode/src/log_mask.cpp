#include "log_mask.h"

#include <cstring>

namespace castcode {
namespace {

const char* const kMask = "***";
const char* const kSecretKeys[] = {"\"token\"", "\"checksum\""};

size_t skipBlanks(const std::string& text, size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) {
    ++pos;
  }
  return pos;
}

// Position of the quote that opens the value after a key ending at `pos`, or npos.
size_t valueStart(const std::string& text, size_t pos) {
  pos = skipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != ':') return std::string::npos;
  pos = skipBlanks(text, pos + 1);
  if (pos >= text.size() || text[pos] != '"') return std::string::npos;
  return pos;
}

// Position of the closing quote of a string opened at `open`, or the text's end when it is cut off.
size_t valueEnd(const std::string& text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return text.size();
}

}  // namespace

std::string maskValue(const std::string& value) { return value.empty() ? value : kMask; }

std::string maskSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t keyEnd = std::string::npos;
    for (const char* key : kSecretKeys) {
      size_t len = std::strlen(key);
      if (text.compare(pos, len, key) == 0) keyEnd = pos + len;
    }
    if (keyEnd == std::string::npos) {
      ++pos;
      continue;
    }
    size_t open = valueStart(text, keyEnd);
    if (open == std::string::npos) {
      pos = keyEnd;
      continue;
    }
    size_t close = valueEnd(text, open);
    out.append(text, copied, open + 1 - copied);
    out.append(kMask);
    copied = close;
    pos = close < text.size() ? close + 1 : close;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace castcode
