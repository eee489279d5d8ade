#pragma once
// Collects the engine's log lines with their levels so tests can check what was reported.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/logger.h"

class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture capture;
    return capture;
  }

  // Installs the capture; call once before any engine thread runs.
  void install() {
    Logger::instance().setLogLevel(LOG_DETAIL);
    Logger::instance().setOutput([this](uint32_t level, const char* format, va_list args) {
      char line[1024];
      vsnprintf(line, sizeof(line), format, args);
      printf("[%s] %s\n", Logger::levelName(level), line);
      std::lock_guard<std::mutex> lock(m_);
      lines_.emplace_back(level, line);
    });
  }

  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
  }

  size_t count(uint32_t level, const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (const auto& line : lines_) {
      if (line.first == level && line.second.find(part) != std::string::npos) ++n;
    }
    return n;
  }

  size_t countAnyLevel(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (const auto& line : lines_) {
      if (line.second.find(part) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<uint32_t, std::string>> lines_;
};

// Registered by each test binary, so the capture is in place before its first test.
struct LogCaptureEnvironment : ::testing::Environment {
  void SetUp() override { LogCapture::instance().install(); }
};
