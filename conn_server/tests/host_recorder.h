#pragma once
// The host's side: records every callback and every log line the library hands over.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ovix_conn_server.h"

namespace conn_test {

struct HostEvent {
  std::string kind;  // "connect", "timeout", "disconnect", "start_rsp", "end_rsp", "key", or "none"
  int session = 0;
  int a = 0;
  int b = 0;
  OvixConnSenderInfo sender{};
};

class HostRecorder {
 public:
  static HostRecorder& instance();
  static OvixConnCallbacks callbacks();
  // Installs the log function once; the library offers no way back.
  static void captureLogs();

  void push(HostEvent event);
  // The oldest unread callback, or kind "none" after the time.
  HostEvent next(int timeoutMs = 2000);
  bool idle(int waitMs);
  void clear();

  void addLog(std::string line);
  std::vector<std::string> logs();
  bool logged(const std::string& part);
  // Lines written after a callback may still be on their way.
  bool waitLogged(const std::string& part, int timeoutMs = 2000);
  void clearLogs();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<HostEvent> events_;
  std::vector<std::string> logs_;
};

}  // namespace conn_test
