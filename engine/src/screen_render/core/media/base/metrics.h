#pragma once
// Named sample histograms. The registry exists only after EnableMetrics;
// until then every factory answers null and nothing is recorded.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/media/base/crit_section.h"

struct HistogramSampleInfo {
  HistogramSampleInfo(const std::string& name, int32_t min, int32_t max, size_t bucket_count)
      : name(name), min(min), max(max), bucket_count(bucket_count) {}
  std::string name;
  int32_t min;
  int32_t max;
  size_t bucket_count;
  std::map<int32_t, int32_t> samples;  // value -> number of events
};

class MetricsHistogram {
 public:
  MetricsHistogram(const std::string& name, int32_t min, int32_t max, size_t bucket_count);

  // Values below min collect in min - 1, values above max in max.
  static void Add(MetricsHistogram* histogram, int32_t sample);

  // The samples moved out, or null when there are none.
  std::unique_ptr<HistogramSampleInfo> TakeSamples();
  void Clear();
  int32_t CountOfSample(int32_t sample);
  int32_t TotalSampleCount();
  int32_t SmallestSample();

 private:
  CritSection crit_;
  const int32_t min_;
  const int32_t max_;
  HistogramSampleInfo info_;  // guarded by crit_
};

void EnableMetrics();
MetricsHistogram* GetCountsHistogram(const std::string& name, int32_t min, int32_t max, size_t bucket_count);
MetricsHistogram* GetEnumerationHistogram(const std::string& name, int32_t boundary);

void TakeAllSamples(std::map<std::string, std::unique_ptr<HistogramSampleInfo>>* histograms);
void ClearAllSamples();
int32_t CountOfSample(const std::string& name, int32_t sample);
int32_t TotalSampleCount(const std::string& name);
int32_t SmallestSample(const std::string& name);

// Each call site keeps its own histogram pointer: while it is null the site
// asks the factory again, and the first answer is installed once.
template <typename Factory>
void AddToCachedHistogram(std::atomic<MetricsHistogram*>* site, Factory factory, int32_t sample) {
  MetricsHistogram* histogram = site->load(std::memory_order_acquire);
  if (!histogram) {
    histogram = factory();
    if (!histogram) return;
    MetricsHistogram* expected = nullptr;
    if (!site->compare_exchange_strong(expected, histogram, std::memory_order_acq_rel)) histogram = expected;
  }
  MetricsHistogram::Add(histogram, sample);
}
