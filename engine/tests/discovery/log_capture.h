#pragma once
// The engine's log lines with their levels, over the shared capture of the test support
// library; each line is also printed so a failing test shows what happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/logger.h"
#include "support/log_capture.h"

class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture capture;
    return capture;
  }

  // Installs the capture; call once before any engine thread runs.
  void install() { test_support::LogCapture::instance().setEcho(true); }
  void clear() { test_support::LogCapture::instance().clear(); }
  size_t count(uint32_t level, const std::string& part) const {
    return test_support::LogCapture::instance().find(level, part).size();
  }
  size_t countAnyLevel(const std::string& part) const {
    size_t n = 0;
    for (const auto& line : test_support::LogCapture::instance().lines())
      n += line.text.find(part) != std::string::npos;
    return n;
  }
};

// Registered by each test binary, so the capture is in place before its first test.
struct LogCaptureEnvironment : ::testing::Environment {
  void SetUp() override { LogCapture::instance().install(); }
};
