/*
 * Checks MPContext: the port range it accepts, the codec tables it fills, the interface entries it
 * updates and the picture sizes it knows. Most tests go through the MPContextHolder singleton,
 * where start builds the state from a config, context gives access to it and stop drops it.
 * TearDown calls stop so that no context leaks into the next test. Expected log lines are counted
 * as well as values, since a fallback is visible to an operator only there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/mp_context_holder.h"

namespace {

using test_support::LogCapture;

// A config that passes the range check unchanged. Only interface slot 1 is filled in; tests that
// need another range change minUDP and maxUDP on their own copy.
MPContextConfig engineConfig() {
  MPContextConfig cfg{};
  std::strcpy(cfg.interfaces[1].ipAddr, "10.1.2.3");
  cfg.interfaces[1].enabled = 1;
  cfg.secondaryMax = cfg.maxUDP = 20099;
  cfg.secondaryMin = cfg.minUDP = 20000;
  return cfg;
}

struct MPContextTest : ::testing::Test {
  void SetUp() override { LogCapture::instance().clear(); }
  void TearDown() override { MPContextHolder::instance().stop(); }
};

TEST_F(MPContextTest, StartWithEngineConfigLogsRangeAndAddressesAndFillsTables) {
  ASSERT_TRUE(MPContextHolder::instance().start(engineConfig()));
  const MPContext* c = MPContextHolder::instance().context();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->minUDP(), 20000);
  EXPECT_EQ(c->maxUDP(), 20099);
  // The port cursor starts at the minimum.
  EXPECT_EQ(c->portCursor(), 20000);
  LogCapture& log = LogCapture::instance();
  EXPECT_EQ(log.find(LOG_CRIT, "cfg->portRange.maxUDP = 20099, cfg->portRange.minUDP = 20000").size(), 1u);
  // Two address lines are logged for this config, and only one of them carries the address set in
  // slot 1.
  EXPECT_EQ(log.find(LOG_CRIT, "cfg->net.ipAddr = ").size(), 2u);
  EXPECT_EQ(log.find(LOG_CRIT, "cfg->net.ipAddr = 10.1.2.3").size(), 1u);
  EXPECT_TRUE(log.find(LOG_WARN, "No enough port").empty());

  EXPECT_EQ(c->audioCodecCount(), 1);
  EXPECT_EQ(c->videoCodecCount(), 1);
  EXPECT_EQ(c->audioCodec(0).mediaKind, 1u);
  EXPECT_EQ(c->audioCodec(0).codecType, 5u);
  const MediaCodecEntry& v = c->videoCodec(0);
  EXPECT_EQ(v.mediaKind, 2u);
  EXPECT_EQ(v.codecType, 12u);
  EXPECT_EQ(v.payloadType, 96u);
  EXPECT_EQ(v.bitRate, 2048u);
  EXPECT_EQ(v.frameRate, 20u);
  EXPECT_EQ(v.sizeType, 3u);
  // Slots beyond the codec count are marked with 15 in both fields, so a reader must not expect
  // zeros there.
  for (int i = 1; i < MPContext::kCodecSlots; ++i) {
    EXPECT_EQ(c->audioCodec(i).mediaKind, 15u);
    EXPECT_EQ(c->audioCodec(i).codecType, 15u);
    EXPECT_EQ(c->videoCodec(i).mediaKind, 15u);
    EXPECT_EQ(c->videoCodec(i).codecType, 15u);
  }
}

TEST_F(MPContextTest, PortRangeCheckTable) {
  struct Case {
    uint16_t min, max;
    uint16_t expectMin, expectMax, expectCursor;
    bool warned;
  };
  const Case cases[] = {
      {20001, 20099, 20002, 20099, 20002, false},  // odd minimum raised
      {20000, 20005, 10000, 20000, 10000, true},   // too few ports: fallback
      {20000, 20006, 10000, 20000, 10000, true},   // minimum + 6 reaches the maximum: still too few
      {20000, 20007, 20000, 20007, 20000, false},
  };
  for (const Case& k : cases) {
    LogCapture::instance().clear();
    MPContextConfig cfg = engineConfig();
    cfg.minUDP = k.min;
    cfg.maxUDP = k.max;
    // There is no stop between rows, so a start on a running holder must take over the new config.
    // The context pointer is fetched again after it rather than kept.
    MPContextHolder::instance().start(cfg);
    const MPContext* c = MPContextHolder::instance().context();
    EXPECT_EQ(c->minUDP(), k.expectMin) << k.min << ".." << k.max;
    EXPECT_EQ(c->maxUDP(), k.expectMax) << k.min << ".." << k.max;
    EXPECT_EQ(c->portCursor(), k.expectCursor) << k.min << ".." << k.max;
    EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "No enough port to use!").size(), k.warned ? 1u : 0u);
  }
}

TEST_F(MPContextTest, StopIsHarmlessWithoutContextAndTwice) {
  MPContextHolder& holder = MPContextHolder::instance();
  holder.stop();
  EXPECT_EQ(holder.context(), nullptr);
  holder.start(engineConfig());
  holder.stop();
  holder.stop();
  EXPECT_EQ(holder.context(), nullptr);
}

TEST_F(MPContextTest, NullConfigIsRefused) {
  // Uses a context of its own, outside the holder, because init is called directly here.
  MPContext c;
  EXPECT_FALSE(c.init(nullptr));
  EXPECT_EQ(LogCapture::instance().find(LOG_ERROR, "NULL pointer").size(), 1u);
}

TEST_F(MPContextTest, UpdateCfgEthReplacesOnlyNumbersZeroToFive) {
  MPContextHolder::instance().start(engineConfig());
  MPContext* c = MPContextHolder::instance().context();
  // The two refused numbers come first and 5, the last valid slot, comes last. A single log line
  // at the end then shows that -1 and 6 were turned away without one.
  for (int no : {-1, 6, 5}) {
    CfgEth e{};
    e.no = no;
    std::strcpy(e.ipAddr, "192.0.2.9");
    c->updateCfgEth(e);
  }
  EXPECT_STREQ(c->interface(5).ipAddr, "192.0.2.9");
  EXPECT_EQ(c->interface(5).no, 5);
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "update CfgEth no:").size(), 1u);
  // Checks that the refused numbers were not redirected to some other slot.
  for (int i = 0; i < 5; ++i) EXPECT_STRNE(c->interface(i).ipAddr, "192.0.2.9") << i;
}

// Types 16 and 17 share one size, and 13 is an unknown type. The outputs start at 0, so the last
// row also shows that a refused type leaves no size behind.
TEST(MPContextVideoSize, SizeTypeTable) {
  struct Case {
    uint32_t type;
    int rc, w, h;
  };
  const Case cases[] = {{3, 0, 1920, 1080}, {12, 0, 1280, 720}, {14, 0, 176, 144},   {15, 0, 352, 288},
                        {16, 0, 704, 576},  {17, 0, 704, 576},  {18, 0, 1408, 1152}, {13, -1, 0, 0}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(MPContext::getVideoSize(c.type, &w, &h), c.rc) << c.type;
    EXPECT_EQ(w, c.w) << c.type;
    EXPECT_EQ(h, c.h) << c.type;
  }
  // Type 3 is valid, so the -1 here comes from the null outputs alone.
  EXPECT_EQ(MPContext::getVideoSize(3, nullptr, nullptr), -1);
}

}  // namespace
