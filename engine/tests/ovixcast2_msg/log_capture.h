#pragma once
// Collects the engine's log lines (without their "file(line): " prefix) for a test.
#include <string>
#include <vector>

#include "common/logger.h"

class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    Logger::instance().setLogLevel(LOG_DETAIL);
    Logger::instance().setTraceSink(&LogCapture::sink);
  }
  ~LogCapture() { Logger::instance().setTraceSink(nullptr); }

  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  // Lines whose text starts with `prefix`.
  static std::vector<std::string> matching(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
  }
  static void clear() { lines().clear(); }

 private:
  static void sink(const char* line) {
    std::string text(line);
    size_t cut = text.find("): ");
    lines().push_back(cut == std::string::npos ? text : text.substr(cut + 3));
  }
};
