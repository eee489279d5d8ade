/*
 * Follows named histograms from the time before the registry exists to taking their samples out.
 * The tests share one registry for the whole process, so the first test must run before any
 * EnableMetrics call, and samples from one test are still there in the next unless cleared. Adding
 * goes through a histogram pointer, while the queries look the histogram up by name.
 */
#include "core/media/base/metrics.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs first: the registry does not exist until EnableMetrics, as in the running system.
TEST(MetricsTest, DisabledRegistryAnswersEmpty) {
  EXPECT_EQ(GetCountsHistogram("a.b", 1, 100, 50), nullptr);
  EXPECT_EQ(GetEnumerationHistogram("a.c", 8), nullptr);
  EXPECT_EQ(CountOfSample("a.b", 1), 0);
  EXPECT_EQ(TotalSampleCount("a.b"), 0);
  EXPECT_EQ(SmallestSample("a.b"), -1);
  std::map<std::string, std::unique_ptr<HistogramSampleInfo>> all;
  // An old entry must vanish even while there is no registry, so a caller never takes it for a new
  // result.
  all.emplace("stale", nullptr);
  TakeAllSamples(&all);
  EXPECT_TRUE(all.empty());

  std::atomic<MetricsHistogram*> site{nullptr};
  int asked = 0;
  for (int i = 0; i < 2; ++i) {
    AddToCachedHistogram(
        &site,
        [&] {
          ++asked;
          return GetEnumerationHistogram("a.site", 8);
        },
        1);
  }
  EXPECT_EQ(asked, 2);  // asks again while the answer is null
  EXPECT_EQ(site.load(), nullptr);
}

TEST(MetricsTest, EnumerationClampsAndCounts) {
  EnableMetrics();
  EnableMetrics();  // a second call keeps the registry
  // The values are held to 0 through 8: 12 is counted as 8 and -5 as 0. With the two 3s that makes
  // four samples.
  MetricsHistogram* h = GetEnumerationHistogram("test.enum", 8);
  ASSERT_NE(h, nullptr);
  MetricsHistogram::Add(h, 3);
  MetricsHistogram::Add(h, 12);
  MetricsHistogram::Add(h, -5);
  MetricsHistogram::Add(h, 3);
  EXPECT_EQ(CountOfSample("test.enum", 3), 2);
  EXPECT_EQ(CountOfSample("test.enum", 8), 1);
  EXPECT_EQ(CountOfSample("test.enum", 0), 1);
  EXPECT_EQ(TotalSampleCount("test.enum"), 4);
  EXPECT_EQ(SmallestSample("test.enum"), 0);
  // Same name, other bounds: the existing histogram.
  EXPECT_EQ(GetCountsHistogram("test.enum", 1, 1000, 50), h);
}

TEST(MetricsTest, DistinctValuesAreBounded) {
  EnableMetrics();
  // The upper bound is far above 5000, so that value is dropped for the limit of 300 distinct
  // values and not for its size. The total is 300 + 1 for the repeated 7.
  MetricsHistogram* h = GetCountsHistogram("test.bounded", 0, 100000, 50);
  ASSERT_NE(h, nullptr);
  for (int v = 0; v < 300; ++v) MetricsHistogram::Add(h, v);
  MetricsHistogram::Add(h, 5000);  // a 301st value is dropped
  MetricsHistogram::Add(h, 7);     // an existing one still counts
  EXPECT_EQ(CountOfSample("test.bounded", 5000), 0);
  EXPECT_EQ(CountOfSample("test.bounded", 7), 2);
  EXPECT_EQ(TotalSampleCount("test.bounded"), 301);
}

TEST(MetricsTest, TakeAllReturnsOnlyHistogramsWithSamples) {
  EnableMetrics();
  // Samples left by the earlier tests would otherwise appear in the map and break the count of
  // one.
  ClearAllSamples();
  // Registered but given no sample, so it must not appear in the result.
  GetEnumerationHistogram("test.empty", 8);
  std::atomic<MetricsHistogram*> site{nullptr};
  AddToCachedHistogram(
      &site, [] { return GetEnumerationHistogram("test.taken", 101); }, 42);
  ASSERT_NE(site.load(), nullptr);

  std::map<std::string, std::unique_ptr<HistogramSampleInfo>> all;
  TakeAllSamples(&all);
  ASSERT_EQ(all.size(), 1u);
  // Refers to an object owned by the map. The next TakeAllSamples empties the map, so info must
  // not be used after it.
  const HistogramSampleInfo& info = *all.at("test.taken");
  EXPECT_EQ(info.min, 1);
  EXPECT_EQ(info.max, 101);
  // One more than the boundary: 101 + 1.
  EXPECT_EQ(info.bucket_count, 102u);
  EXPECT_EQ(info.samples.at(42), 1);

  TakeAllSamples(&all);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(TotalSampleCount("test.taken"), 0);
}

}  // namespace
