/*
 * Parses the head of one HTTP/1.x request out of a byte buffer that may hold less or more than
 * that head. parse() first looks for the blank line, then checks the request line, the header
 * lines and the body length in turn. It keeps no state between calls, so after Incomplete the
 * caller passes the same bytes again with more appended. find() and keepAlive() then work on the
 * filled record.
 */
#include "core/probe_service/probe_http_head.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr size_t kMaxBody = 1024 * 1024;

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" becomes 2 * 16 + 15 = 47, which is '/'. An escape that is cut short or not hexadecimal
// stays as written, and the output is not decoded again, so "%252F" gives "%2F".
std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Searches at each offset without regard to case, so the word is also found in a list such as
// "keep-alive, Upgrade". A missing header counts as not having it.
bool hasToken(const std::string* value, const char* token) {
  if (!value) return false;
  const size_t n = std::strlen(token);
  for (size_t i = 0; i + n <= value->size(); ++i) {
    if (strncasecmp(value->c_str() + i, token, n) == 0) return true;
  }
  return false;
}

}  // namespace

const std::string* ProbeHttpHead::find(const char* name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name) == 0) return &header.second;
  }
  return nullptr;
}

// HTTP/1.0 closes unless the client asks to keep the connection; HTTP/1.1 keeps it unless the
// client asks to close.
bool ProbeHttpHead::keepAlive() const {
  const std::string* connection = find("Connection");
  if (versionMinor == 0) return hasToken(connection, "keep-alive");
  return !hasToken(connection, "close");
}

ProbeHttpHead::Result ProbeHttpHead::parse(const char* data, size_t size, ProbeHttpHead& out,
                                           size_t& headLength) {
  const size_t scan = size < kMaxHeadBytes ? size : kMaxHeadBytes;
  const std::string text(data, scan);
  const size_t end = text.find("\r\n\r\n");
  // A head that can still grow is Incomplete. Once 16384 bytes are there without a blank line
  // among them, more data cannot help, so it is Bad.
  if (end == std::string::npos) return size >= kMaxHeadBytes ? Result::Bad : Result::Incomplete;
  headLength = end + 4;
  out = ProbeHttpHead();

  size_t lineEnd = text.find("\r\n");
  const std::string requestLine = text.substr(0, lineEnd);
  const size_t firstSpace = requestLine.find(' ');
  const size_t lastSpace = requestLine.rfind(' ');
  // Needs two separate spaces and a method before the first. Splitting at the first and last space
  // leaves extra spaces in the target, where the check below rejects them.
  if (firstSpace == std::string::npos || lastSpace == firstSpace || firstSpace == 0) return Result::Bad;
  out.method = requestLine.substr(0, firstSpace);
  const std::string target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string version = requestLine.substr(lastSpace + 1);
  if (version == "HTTP/1.1") {
    out.versionMinor = 1;
  } else if (version == "HTTP/1.0") {
    out.versionMinor = 0;
  } else {
    return Result::Bad;
  }
  if (target.empty() || target[0] != '/' || target.find(' ') != std::string::npos) return Result::Bad;
  out.path = percentDecoded(target.substr(0, target.find('?')));

  size_t pos = lineEnd + 2;
  // end is where the last line's CR LF begins, so the search inside always finds one. Without
  // headers pos starts at end + 2 and the loop is skipped.
  while (pos < end) {
    lineEnd = text.find("\r\n", pos);
    const std::string line = text.substr(pos, lineEnd - pos);
    pos = lineEnd + 2;
    const size_t colon = line.find(':');
    // A leading blank would be a folded continuation of the previous line, which is refused
    // instead of joined.
    if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') return Result::Bad;
    out.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  if (const std::string* length = out.find("Content-Length")) {
    // Nine digits at most keep std::stoul in range, so it cannot throw; the size limit is applied
    // to the number afterwards.
    if (length->empty() || length->size() > 9 ||
        length->find_first_not_of("0123456789") != std::string::npos) {
      return Result::Bad;
    }
    out.contentLength = static_cast<size_t>(std::stoul(*length));
    if (out.contentLength > kMaxBody) return Result::Bad;
  }
  // Only Content-Length bodies can be skipped; with another framing the start of the next request
  // would be unknown.
  if (out.find("Transfer-Encoding")) return Result::Bad;
  return Result::Complete;
}
