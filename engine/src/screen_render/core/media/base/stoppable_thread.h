#pragma once
// One worker thread with its stop flag and wake-up: its owner starts it, and Stop ends and
// joins it, safe at any moment, from any thread and more than once. From the thread itself
// Stop only asks it to end; the next Stop from another thread, or the destructor, joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class StoppableThread {
 public:
  using Starter = std::function<std::thread(std::function<void()>)>;

  StoppableThread() = default;
  // Joins the thread. Run by the thread itself (its body destroyed its owner) it cannot: the
  // thread is let go, and the body, told to stop, touches nothing of its owner again.
  ~StoppableThread();
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // Runs `body` on a new thread, made by `starter` when one is given; false, with the
  // reason in `error`, when the thread could not be started.
  bool Start(std::function<void()> body, std::string* error, const Starter& starter = nullptr);
  bool started() const { return started_.load(); }

  // For the body: waits `interval`, or less once Stop or Wake is called; true when stopping.
  bool WaitFor(std::chrono::milliseconds interval);
  // Ends the body's current or next wait early, without stopping it.
  void Wake();
  bool stopping() const { return stop_.load(); }

  // Sets the stop flag, wakes the body and joins it, calling `beforeJoin` first. From the
  // thread itself it cannot join: `fromItself` is called instead and the join is left to the
  // next Stop from another thread.
  void Stop(const std::function<void()>& beforeJoin = nullptr,
            const std::function<void()>& fromItself = nullptr);

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::mutex wakeMutex_;
  bool woken_ = false;  // under wakeMutex_
  std::condition_variable wake_;
  std::mutex joinMutex_;  // serialises the start and the joins of concurrent Stop calls
  std::thread thread_;
};
