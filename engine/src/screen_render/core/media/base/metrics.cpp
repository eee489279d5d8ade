/*
 * Counts samples per value in named histograms held by one process-wide registry. EnableMetrics
 * installs the registry; the factories then find or create a histogram by name, and Add counts
 * into it. The query and drain functions go through the registry by name. They take the registry's
 * lock first and a histogram's second, while Add takes only the histogram's, so recording does not
 * wait on the registry.
 */
#include "core/media/base/metrics.h"

#include <algorithm>
#include <atomic>

namespace {

// Keeps one histogram from growing without bound on odd samples.
constexpr size_t kMaxSampleMapSize = 300;

// Entries are never erased, and an installed registry is never deleted, so histogram pointers
// handed out stay valid and call sites may cache them.
class MetricsHistogramMap {
 public:
  MetricsHistogram* GetOrCreate(const std::string& name, int32_t min, int32_t max, size_t bucket_count) {
    CritSectionScope lock(&crit_);
    auto it = map_.find(name);
    // The first caller's bounds and bucket count stand; later ones for the same name are ignored.
    if (it != map_.end()) return it->second.get();
    auto histogram = std::make_unique<MetricsHistogram>(name, min, max, bucket_count);
    MetricsHistogram* raw = histogram.get();
    map_.emplace(name, std::move(histogram));
    return raw;
  }

  void TakeAll(std::map<std::string, std::unique_ptr<HistogramSampleInfo>>* out) {
    CritSectionScope lock(&crit_);
    for (auto& entry : map_) {
      std::unique_ptr<HistogramSampleInfo> info = entry.second->TakeSamples();
      // A histogram without samples is left out of the result rather than reported as empty.
      if (info) out->emplace(entry.first, std::move(info));
    }
  }

  void ClearAll() {
    CritSectionScope lock(&crit_);
    for (auto& entry : map_) entry.second->Clear();
  }

  // Runs f on the named histogram under the map's lock; `absent` without one.
  template <typename F>
  int32_t With(const std::string& name, int32_t absent, F f) {
    // Held while f runs, so f must not wait for a thread that needs the registry.
    CritSectionScope lock(&crit_);
    auto it = map_.find(name);
    return it == map_.end() ? absent : f(it->second.get());
  }

 private:
  CritSection crit_;
  std::map<std::string, std::unique_ptr<MetricsHistogram>> map_;
};

std::atomic<MetricsHistogramMap*> g_histogram_map{nullptr};

MetricsHistogramMap* Map() { return g_histogram_map.load(std::memory_order_acquire); }

}  // namespace

MetricsHistogram::MetricsHistogram(const std::string& name, int32_t min, int32_t max, size_t bucket_count)
    : min_(min), max_(max), info_(name, min, max, bucket_count) {}

void MetricsHistogram::Add(MetricsHistogram* histogram, int32_t sample) {
  // A null histogram is what the factories return before EnableMetrics, so recording is then a
  // no-op.
  if (!histogram) return;
  // min - 1 is computed in 64 bits so an INT32_MIN bound cannot overflow.
  sample = static_cast<int32_t>(
      std::max<int64_t>(std::min(sample, histogram->max_), static_cast<int64_t>(histogram->min_) - 1));
  CritSectionScope lock(&histogram->crit_);
  auto& samples = histogram->info_.samples;
  // At the cap only new values are dropped; those already present keep counting.
  if (samples.size() >= kMaxSampleMapSize && samples.find(sample) == samples.end()) return;
  ++samples[sample];
}

std::unique_ptr<HistogramSampleInfo> MetricsHistogram::TakeSamples() {
  CritSectionScope lock(&crit_);
  if (info_.samples.empty()) return nullptr;
  auto copy = std::make_unique<HistogramSampleInfo>(info_.name, info_.min, info_.max, info_.bucket_count);
  // Swapping with the fresh copy's empty map empties the histogram in one step under the lock, so
  // each event is handed out once and counting restarts from zero.
  copy->samples.swap(info_.samples);
  return copy;
}

void MetricsHistogram::Clear() {
  CritSectionScope lock(&crit_);
  info_.samples.clear();
}

int32_t MetricsHistogram::CountOfSample(int32_t sample) {
  CritSectionScope lock(&crit_);
  auto it = info_.samples.find(sample);
  return it == info_.samples.end() ? 0 : it->second;
}

int32_t MetricsHistogram::TotalSampleCount() {
  CritSectionScope lock(&crit_);
  int32_t total = 0;
  for (const auto& entry : info_.samples) total += entry.second;
  return total;
}

int32_t MetricsHistogram::SmallestSample() {
  CritSectionScope lock(&crit_);
  // The map is ordered by value, so its first key is the smallest.
  return info_.samples.empty() ? -1 : info_.samples.begin()->first;
}

void EnableMetrics() {
  if (Map()) return;
  auto* mine = new MetricsHistogramMap();
  MetricsHistogramMap* expected = nullptr;
  // If two threads get here together, one registry is installed and the loser deletes its own,
  // which nobody else has seen.
  if (!g_histogram_map.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) delete mine;
}

MetricsHistogram* GetCountsHistogram(const std::string& name, int32_t min, int32_t max, size_t bucket_count) {
  MetricsHistogramMap* map = Map();
  return map ? map->GetOrCreate(name, min, max, bucket_count) : nullptr;
}

MetricsHistogram* GetEnumerationHistogram(const std::string& name, int32_t boundary) {
  MetricsHistogramMap* map = Map();
  // With a minimum of 1, value 0 falls into the slot below it and is kept as 0. A boundary of 5
  // thus gives the values 0 to 5, six buckets, with anything larger counted as 5.
  return map ? map->GetOrCreate(name, 1, boundary, static_cast<size_t>(boundary) + 1) : nullptr;
}

void TakeAllSamples(std::map<std::string, std::unique_ptr<HistogramSampleInfo>>* histograms) {
  // Cleared even when metrics are off, so the caller never sees results of an earlier call.
  histograms->clear();
  if (MetricsHistogramMap* map = Map()) map->TakeAll(histograms);
}

void ClearAllSamples() {
  if (MetricsHistogramMap* map = Map()) map->ClearAll();
}

int32_t CountOfSample(const std::string& name, int32_t sample) {
  MetricsHistogramMap* map = Map();
  // An unknown name and disabled metrics both answer 0, the same as a value that was never
  // recorded.
  return map ? map->With(name, 0, [sample](MetricsHistogram* h) { return h->CountOfSample(sample); }) : 0;
}

int32_t TotalSampleCount(const std::string& name) {
  MetricsHistogramMap* map = Map();
  return map ? map->With(name, 0, [](MetricsHistogram* h) { return h->TotalSampleCount(); }) : 0;
}

int32_t SmallestSample(const std::string& name) {
  MetricsHistogramMap* map = Map();
  return map ? map->With(name, -1, [](MetricsHistogram* h) { return h->SmallestSample(); }) : -1;
}
