#pragma once
// The head of one HTTP/1.x request as the probe server reads it off a connection.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct ProbeHttpHead {
  std::string method;
  std::string path;      // percent-decoded, without the query
  int versionMinor = 1;  // HTTP/1.0 or HTTP/1.1
  std::vector<std::pair<std::string, std::string>> headers;
  size_t contentLength = 0;

  // The first header of that name (any case), or null.
  const std::string* find(const char* name) const;
  // Whether the connection stays open after the answer.
  bool keepAlive() const;

  enum class Result { Incomplete, Bad, Complete };
  // Reads a head from the start of `data`; on Complete `headLength` is its length with
  // the blank line. Longer heads than kMaxHeadBytes are Bad.
  static constexpr size_t kMaxHeadBytes = 16 * 1024;
  static Result parse(const char* data, size_t size, ProbeHttpHead& out, size_t& headLength);
};
