/*
 * Collects what the library reports to its host so that tests can wait for it. The callbacks are
 * plain functions that turn their arguments into events and push them to the single recorder.
 * Events are queued and consumed by next, while log lines accumulate until clearLogs. One mutex
 * and one condition variable guard both.
 */
#include "host_recorder.h"

#include <chrono>
#include <cstdio>

namespace conn_test {
namespace {

void onConnect(int id, const OvixConnSenderInfo* sender) {
  HostEvent e{"connect", id, 0, 0, {}};
  // Copies the struct because the event is kept after the callback returns; a null sender leaves
  // it zeroed.
  if (sender) e.sender = *sender;
  HostRecorder::instance().push(e);
}
void onKeepaliveTimeout(int id, int missed) { HostRecorder::instance().push({"timeout", id, missed, 0, {}}); }
void onDisconnect(int id, int reason) { HostRecorder::instance().push({"disconnect", id, reason, 0, {}}); }
void onStartCastRsp(int id, int code) { HostRecorder::instance().push({"start_rsp", id, code, 0, {}}); }
void onEndCastRsp(int id, int code) { HostRecorder::instance().push({"end_rsp", id, code, 0, {}}); }
// The only kind that uses both numbers: a is the key and b the event.
void onCustomKeyEvent(int id, int key, int event) {
  HostRecorder::instance().push({"key", id, key, event, {}});
}

void onLog(unsigned, const char* format, va_list args) {
  char line[2048];
  // The arguments are valid only during this call, so the line is formatted here. Text beyond 2047
  // characters is cut.
  std::vsnprintf(line, sizeof(line), format, args);
  HostRecorder::instance().addLog(line);
}

}  // namespace

HostRecorder& HostRecorder::instance() {
  static HostRecorder recorder;
  return recorder;
}

OvixConnCallbacks HostRecorder::callbacks() {
  // The order must match the struct's fields: four of these functions share the signature (int,
  // int), so the compiler would not notice a swap.
  return OvixConnCallbacks{&onConnect,      &onKeepaliveTimeout, &onDisconnect,
                           &onStartCastRsp, &onEndCastRsp,       &onCustomKeyEvent};
}

void HostRecorder::captureLogs() { SetOvixConnServerLogFun(&onLog); }

void HostRecorder::push(HostEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  // Waiters for events and for log lines share this condition variable; waking just one could pick
  // the wrong kind.
  changed_.notify_all();
}

HostEvent HostRecorder::next(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping, so an event that is already queued returns at once.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty(); })) {
    return HostEvent{"none"};
  }
  HostEvent e = events_.front();
  events_.pop_front();
  return e;
}

// True costs the full wait, false returns as soon as an event is queued. The event stays there for
// next.
bool HostRecorder::idle(int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !events_.empty(); });
}

void HostRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

void HostRecorder::addLog(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  logs_.push_back(std::move(line));
  changed_.notify_all();
}

std::vector<std::string> HostRecorder::logs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

bool HostRecorder::logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& line : logs_) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Searches all lines kept since the last clearLogs, so an older match satisfies it immediately.
bool HostRecorder::waitLogged(const std::string& part, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& line : logs_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  });
}

void HostRecorder::clearLogs() {
  std::lock_guard<std::mutex> lock(mutex_);
  logs_.clear();
}

}  // namespace conn_test
