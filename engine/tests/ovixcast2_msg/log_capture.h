#pragma once
// The engine's log lines of this test, without their "file(line): " prefix, over the shared
// capture of the test support library.
#include <string>
#include <vector>

#include "common/logger.h"
#include "support/log_capture.h"

class LogCapture {
 public:
  LogCapture() {
    clear();
    Logger::instance().setLogLevel(LOG_DETAIL);
  }

  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const test_support::LogLine& line : test_support::LogCapture::instance().lines()) {
      const size_t cut = line.text.find("): ");
      out.push_back(cut == std::string::npos ? line.text : line.text.substr(cut + 3));
    }
    return out;
  }
  // Lines whose text starts with `prefix`.
  static std::vector<std::string> matching(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
  }
  static void clear() { test_support::LogCapture::instance().clear(); }
};
