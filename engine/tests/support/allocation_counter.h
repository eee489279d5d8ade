#pragma once
// Counts the heap allocations of the whole process made through operator new while an
// AllocationCounter lives, and fails those above a size while an AllocationCap lives. Shows work that grows
// with its input where the result alone looks the same. The count comes from the program's own global
// operator new and delete, defined here, so it works in every build, with a sanitizer or without: include
// this header from one source file of a test program only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace test_support {

class AllocationCounter {
 public:
  AllocationCounter() {
    count().store(0);
    active().store(true);
  }
  ~AllocationCounter() { active().store(false); }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  size_t Count() const { return count().load(); }

  static void* Allocate(std::size_t size) noexcept {
    if (size > cap().load(std::memory_order_relaxed)) return nullptr;
    if (active().load(std::memory_order_relaxed)) count().fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
  }

 private:
  friend class AllocationCap;
  static std::atomic<std::size_t>& cap() {
    static std::atomic<std::size_t> c{SIZE_MAX};
    return c;
  }
  // Constant-initialised: operator new may run before any dynamic initialisation.
  static std::atomic<bool>& active() {
    static std::atomic<bool> a{false};
    return a;
  }
  static std::atomic<size_t>& count() {
    static std::atomic<size_t> c{0};
    return c;
  }
};

// Out of memory on demand: while one lives, a single allocation above `bytes` fails (nullptr
// from the nothrow forms, std::bad_alloc from the others).
class AllocationCap {
 public:
  explicit AllocationCap(std::size_t bytes) { AllocationCounter::cap().store(bytes); }
  ~AllocationCap() { AllocationCounter::cap().store(SIZE_MAX); }
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;
};

}  // namespace test_support

void* operator new(std::size_t size) {
  if (void* p = test_support::AllocationCounter::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return test_support::AllocationCounter::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return test_support::AllocationCounter::Allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
