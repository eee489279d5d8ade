#pragma once
// Counts the heap allocations of the whole process while an AllocationCounter lives, through
// the sanitizer runtime's malloc hooks (the test builds always run under a sanitizer). Shows
// work that grows with its input where the result alone looks the same.
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVIX_TEST_MALLOC_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace test_support {

class AllocationCounter {
 public:
  AllocationCounter() {
    Installed();
    count().store(0);
    active().store(true);
  }
  ~AllocationCounter() { active().store(false); }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // False when the build has no sanitizer runtime to count with.
  static bool Available() { return Installed(); }
  size_t Count() const { return count().load(); }

 private:
  static std::atomic<bool>& active() {
    static std::atomic<bool> a{false};
    return a;
  }
  static std::atomic<size_t>& count() {
    static std::atomic<size_t> c{0};
    return c;
  }
  static void OnMalloc(const volatile void*, size_t) {
    if (active().load(std::memory_order_relaxed)) count().fetch_add(1, std::memory_order_relaxed);
  }
  static void OnFree(const volatile void*) {}
  // The runtime has a few hook slots and no way to give one back: install once per process.
  static bool Installed() {
#ifdef OVIX_TEST_MALLOC_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }
};

}  // namespace test_support
