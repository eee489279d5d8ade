#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace ovix_receivers::media {

// Result codes of the queue operations.
struct QueueResult {
  static constexpr int ok = 0;
  static constexpr int empty = 1;     // try_pop found nothing; pop_for timed out
  static constexpr int full = 2;      // try_push found every slot taken
  static constexpr int finished = 3;  // no push accepted, nothing left to pop
  static constexpr int stopped = 4;   // shut down
};

// Bounded thread-safe FIFO between two pipeline stages. Slots are allocated once;
// items are moved in and out, and a refused push leaves the item with the caller.
template <typename T>
class CircularQueue {
 public:
  explicit CircularQueue(size_t capacity) : slots_(capacity), capacity_(capacity) {}
  ~CircularQueue() = default;

  CircularQueue(const CircularQueue&) = delete;
  CircularQueue& operator=(const CircularQueue&) = delete;

  int try_push(T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return QueueResult::stopped;
    if (finished_) return QueueResult::finished;
    if (count_ >= capacity_) return QueueResult::full;
    store(item);
    not_empty_.notify_one();
    return QueueResult::ok;
  }
  int try_push(T&& item) { return try_push(item); }

  int push(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopped_) return QueueResult::stopped;
      if (finished_) return QueueResult::finished;
      if (count_ < capacity_) break;
      not_full_.wait(lock);
    }
    store(item);
    not_empty_.notify_one();
    return QueueResult::ok;
  }
  int push(T&& item) { return push(item); }

  int try_pop(T& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return QueueResult::stopped;
    if (count_ > 0) {
      take(out);
      not_full_.notify_one();
      return QueueResult::ok;
    }
    return finished_ ? QueueResult::finished : QueueResult::empty;
  }

  int pop(T& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopped_) return QueueResult::stopped;
      if (count_ > 0) break;
      if (finished_) return QueueResult::finished;
      not_empty_.wait(lock);
    }
    take(out);
    not_full_.notify_one();
    return QueueResult::ok;
  }

  int pop_for(T& out, int64_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now;
    if (timeout_ms > 0) {
      const auto max_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
      deadline =
          timeout_ms >= max_ms ? Clock::time_point::max() : now + std::chrono::milliseconds(timeout_ms);
    }
    const bool woke =
        not_empty_.wait_until(lock, deadline, [this] { return stopped_ || finished_ || count_ > 0; });
    if (!woke) return QueueResult::empty;
    if (stopped_) return QueueResult::stopped;
    if (count_ == 0) return QueueResult::finished;
    take(out);
    not_full_.notify_one();
    return QueueResult::ok;
  }

  // Like pop, but also returns `empty` once `cancel` holds (see wake_waiters).
  int pop_unless(T& out, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    not_empty_.wait(lock, [&] { return stopped_ || finished_ || count_ > 0 || cancel.load(); });
    if (stopped_) return QueueResult::stopped;
    if (count_ == 0) return finished_ ? QueueResult::finished : QueueResult::empty;
    take(out);
    not_full_.notify_one();
    return QueueResult::ok;
  }

  // Wakes every waiting consumer so that it tests its cancel flag again; set the flag first.
  void wake_waiters() {
    std::lock_guard<std::mutex> lock(mutex_);
    not_empty_.notify_all();
  }

  // Releases every queued item and returns how many there were; the queue stays open.
  size_t clear() {
    return clear([](const T&) {});
  }
  // The same, showing each item to `visit` (under the queue's lock) before it goes.
  template <typename Visit>
  size_t clear(Visit&& visit) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t cleared = count_;
    for (size_t i = 0; i < count_; ++i) {
      T released = std::move(slots_[(head_ + i) % capacity_]);
      visit(static_cast<const T&>(released));
    }
    head_ = tail_ = count_ = 0;
    not_full_.notify_all();
    return cleared;
  }

  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (size_t i = 0; i < count_; ++i) {
      T released = std::move(slots_[(head_ + i) % capacity_]);
    }
    head_ = tail_ = count_ = 0;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  size_t capacity() const { return capacity_; }

 private:
  void store(T& item) {
    slots_[tail_] = T();
    slots_[tail_] = std::move(item);
    tail_ = (tail_ + 1) % capacity_;
    ++count_;
  }
  void take(T& out) {
    out = std::move(slots_[head_]);
    slots_[head_] = T();
    head_ = (head_ + 1) % capacity_;
    --count_;
  }

  std::vector<T> slots_;
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t count_ = 0;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  bool finished_ = false;
  bool stopped_ = false;
};

}  // namespace ovix_receivers::media
