#pragma once
// Keeps the engine's log lines with their levels, for tests of what the engine reports.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

struct LogLine {
  uint32_t level;
  std::string text;
};

class LogCapture {
 public:
  // Installs itself as the logger's output on first use; call it before any thread logs.
  static LogCapture& instance();

  void clear();
  std::vector<LogLine> lines() const;
  // Lines of that level containing `needle`.
  std::vector<std::string> find(uint32_t level, const std::string& needle) const;
  // Lines of that level.
  std::vector<std::string> atLevel(uint32_t level) const;
  // Also print each line ("[LEVEL] text") to standard output.
  void setEcho(bool echo) { echo_.store(echo); }

 private:
  LogCapture();
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  std::atomic<bool> echo_{false};
};

}  // namespace test_support
