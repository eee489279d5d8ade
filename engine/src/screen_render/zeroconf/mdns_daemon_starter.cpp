/*
 * Runs a start call that may block on a worker thread while the caller waits a limited time for
 * its result. Worker and waiter meet in a shared Run, guarded by its own mutex; the other members
 * have no lock, so start() and stop() must not overlap.
 */
#include "zeroconf/mdns_daemon_starter.h"

#include <utility>

#include "platform/thread_name.h"

MdnsDaemonStarter::MdnsDaemonStarter(Call start, Call stop)
    : start_(std::move(start)), stop_(std::move(stop)) {}

MdnsDaemonStarter::~MdnsDaemonStarter() { join(); }

std::optional<int32_t> MdnsDaemonStarter::start(std::chrono::milliseconds wait) {
  if (current_) {
    bool running;
    {
      std::lock_guard<std::mutex> lock(current_->m);
      running = !current_->done;
    }
    if (running) return waitAndJoin(wait);
    // This run ended after its caller had stopped waiting; its result is dropped and the call is
    // made afresh.
    join();
  }
  auto run = std::make_shared<Run>();
  current_ = run;
  // The worker holds its own share of the Run and a copy of the call, so it touches no member.
  thread_ = std::thread([run, call = start_] {
    platform::setCurrentThreadName("mdns.starter");
    int32_t result = call ? call() : 0;
    std::lock_guard<std::mutex> lock(run->m);
    run->result = result;
    run->done = true;
    run->cv.notify_all();
  });
  return waitAndJoin(wait);
}

std::optional<int32_t> MdnsDaemonStarter::waitAndJoin(std::chrono::milliseconds wait) {
  std::optional<int32_t> result = waitFor(*current_, wait);
  // A finished start is joined at once: the registry that owns this starter lives until the process ends.
  if (result) join();
  return result;
}

std::optional<int32_t> MdnsDaemonStarter::waitFor(Run& run, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(run.m);
  if (!run.cv.wait_for(lock, wait, [&] { return run.done; })) return std::nullopt;
  return run.result;
}

void MdnsDaemonStarter::stop() {
  join();
  if (stop_) stop_();
}

void MdnsDaemonStarter::join() {
  if (thread_.joinable()) thread_.join();
  current_.reset();
}
