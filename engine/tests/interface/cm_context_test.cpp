/*
 * Checks the settings, start and stop, and request handling of CmContext, mostly through the
 * public functions a host calls. The context, the callbacks holder and the log capture are
 * process-wide singletons, so values can carry over from one test to the next and the fixture
 * shuts the service down and clears the PIN after each of its tests. The last three tests need no
 * running service: they check format negotiation, jitter buffer delay and worker choice from
 * tables.
 */
#include "interface/interface/cm_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/engine_test_config.h"
#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/mp_context_holder.h"
#include "core/media/common/rtp_reactor_handle.h"
#include "core/ovixcast/cm_server_app.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"

namespace {

using test_support::LogCapture;
using test_support::LogLine;

OvixCastConfig baseConfig() { return test_support::engineTestConfig(6, 3, "Receiver"); }

struct CmContextTest : ::testing::Test {
  void SetUp() override {
    LogCapture::instance().clear();
    // Keeps the wait for hangups at shutdown to 1 ms, so that the many init and uninit rounds stay
    // quick.
    OvixCastContext::instance().setHangupWaitMs(1);
  }
  void TearDown() override {
    // Also runs after tests that have already shut down, so a second UninitOvixCast must do no
    // harm.
    UninitOvixCast();
    OvixSetPin(nullptr);
  }
  CmContext& context = CmContext::instance();
  LogCapture& log = LogCapture::instance();
};

TEST_F(CmContextTest, InitClampsEverySetting) {
  // The first four fields are the host's input; the other four are what the context should hold
  // afterwards.
  struct Case {
    int32_t listenPort, maxSessions, maxResolution, maxFrameRate;
    uint16_t port;
    int32_t sessions, resolution, frameRate;
  };
  // Sessions below 0 become 5 and above 20 become 20. A resolution outside 0 to 3 becomes 3, and a
  // frame rate outside 10 to 60 becomes 60. The port is cut to 16 bits first, so 70000 becomes
  // 4464, while 65536 becomes 0 and is refused.
  const Case cases[] = {
      {8188, 0, 0, 10, 8188, 0, 0, 10},
      {1024, -1, 4, 9, 8188, 5, 3, 60},      // port refused, the default stays
      {70000, 25, -1, 61, 4464, 20, 3, 60},  // low 16 bits of the port
      {1025, -7, 3, 60, 1025, 5, 3, 60},
      {65536, 21, 2, 0, 8188, 20, 2, 60},
      {9000, 20, 1, 30, 9000, 20, 1, 30},
  };
  for (const Case& c : cases) {
    OvixCastConfig cfg = baseConfig();
    cfg.listenPort = c.listenPort;
    cfg.maxSessions = c.maxSessions;
    cfg.maxResolution = c.maxResolution;
    cfg.maxFrameRate = c.maxFrameRate;
    // The error count below is per case, so lines from earlier rounds have to go.
    log.clear();
    EXPECT_EQ(InitOvixCast(&cfg), 0);
    ASSERT_NE(context.app(), nullptr);
    const std::string what = "listenPort " + std::to_string(c.listenPort);
    EXPECT_EQ(context.app()->basePort(), c.port) << what;
    EXPECT_EQ(context.maxSessions(), c.sessions) << what;
    EXPECT_EQ(context.maxResolution(), c.resolution) << what;
    EXPECT_EQ(context.maxFrameRate(), c.frameRate) << what;
    // Repeats the port rule on the cut value: 1024 is refused, 1025 is the first one taken.
    const bool refused = (c.listenPort & 0xffff) <= 1024;
    EXPECT_EQ(log.find(LOG_ERROR, "setTcpListenAddressInfo invalid ip:").size(), refused ? 1u : 0u) << what;
    if (refused) {
      // The log shows the port after the cut, so 65536 appears as "port:0".
      std::string expected = "port:" + std::to_string(c.listenPort & 0xffff);
      EXPECT_NE(log.find(LOG_ERROR, expected).size(), 0u) << what;
    }
    // Without this the next InitOvixCast would count as a second init and keep the current
    // settings.
    UninitOvixCast();
  }
}

TEST_F(CmContextTest, FlagsAndNamesReachTheSettings) {
  OvixCastConfig cfg = baseConfig();
  cfg.flags = 0;
  // A name that fills its whole field without a terminator is taken whole, and not read past.
  std::memset(cfg.deviceName, 'n', sizeof(cfg.deviceName));
  InitOvixCast(&cfg);
  EXPECT_FALSE(context.discoverable());
  EXPECT_FALSE(context.iframeOnLoss());
  // The field is 128 bytes long, so all 128 characters survive.
  EXPECT_EQ(std::string(context.getServerNames().deviceName), std::string(128, 'n'));
  EXPECT_STREQ(context.getServerNames().vendorName, "ovixnet");
  EXPECT_STREQ(context.getServerNames().productName, "ovixnet");
  EXPECT_EQ(log.find(LOG_INFO, "Set enable_discoverable:0").size(), 1u);
  // The second half needs a full restart, because a repeated init would ignore the new flags.
  UninitOvixCast();

  cfg = baseConfig();
  InitOvixCast(&cfg);
  EXPECT_TRUE(context.discoverable());
  EXPECT_TRUE(context.iframeOnLoss());
}

TEST_F(CmContextTest, PinIsBoundedToFifteenCharacters) {
  OvixCastConfig cfg = baseConfig();
  std::memset(cfg.pin, '7', sizeof(cfg.pin));  // 16 bytes, no terminator
  InitOvixCast(&cfg);
  // The field holds 16 bytes, but one is kept for the terminator, so 15 characters remain.
  EXPECT_EQ(context.getPin(), std::string(15, '7'));

  // A host buffer of exactly 16 bytes: reading one byte further would trip the sanitizer.
  char* raw = static_cast<char*>(std::malloc(16));
  std::memset(raw, 'a', 16);
  OvixSetPin(raw);
  // Freed before the PIN is read back, so the context must have made its own copy.
  std::free(raw);
  EXPECT_EQ(context.getPin(), std::string(15, 'a'));
  OvixSetPin("1234");
  EXPECT_EQ(context.getPin(), "1234");
  OvixSetPin(nullptr);
  EXPECT_EQ(context.getPin(), "");
  // Looks for eight letters rather than all fifteen, so a shortened print of the PIN would be
  // caught too.
  for (const LogLine& l : log.lines()) {
    EXPECT_EQ(l.text.find("1234"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("aaaaaaaa"), std::string::npos) << l.text;
  }
}

TEST_F(CmContextTest, SecondInitKeepsSettingsButTakesNewCallbacks) {
  OvixCastConfig first = baseConfig();
  OvixCastConfig second = baseConfig();
  second.listenPort = 9000;
  second.maxFrameRate = 30;
  InitOvixCast(&first);
  cm::CMServerApp* app = context.app();
  // Mode 1 sets the delay to 500 ms. The second init brings it back to 1000, so the mode is not
  // among the settings that survive.
  context.setMode(1);
  EXPECT_EQ(context.jitterBufferMs(), 500);
  EXPECT_EQ(InitOvixCast(&second), 0);
  EXPECT_EQ(log.find(LOG_WARN, "reinit now,ingnore PrendaContext init").size(), 1u);
  EXPECT_EQ(context.app(), app);
  EXPECT_EQ(app->basePort(), 8188);
  EXPECT_EQ(context.maxFrameRate(), 60);
  EXPECT_EQ(context.jitterBufferMs(), 1000);
  // Compares addresses: the context points at the callbacks inside the host's own struct, not at a
  // copy.
  EXPECT_EQ(OvixCastContext::instance().callbacks(), &second.callbacks);
}

TEST_F(CmContextTest, StartAndStopWireTheReactorAndMediaContext) {
  OvixCastConfig cfg = baseConfig();
  InitOvixCast(&cfg);
  ASSERT_TRUE(context.isInitialised());
  ASSERT_NE(context.getReactor(), nullptr);
  // The media side has to share the reactor of the app's I/O thread, not one of its own.
  EXPECT_EQ(context.getReactor()->reactor, context.app()->ioThread().getReactor());
  EXPECT_TRUE(context.app()->ioThread().isStarted());
  ASSERT_NE(MPContextHolder::instance().context(), nullptr);
  // The UDP range includes both ends, 20000 to 20099, which makes 100 ports.
  EXPECT_EQ(MPContextHolder::instance().context()->maxUDP(), 20099);
  EXPECT_EQ(MPContextHolder::instance().context()->minUDP(), 20000);

  UninitOvixCast();
  EXPECT_FALSE(context.isInitialised());
  EXPECT_EQ(context.app(), nullptr);
  EXPECT_EQ(context.getReactor(), nullptr);
  EXPECT_EQ(MPContextHolder::instance().context(), nullptr);
  EXPECT_EQ(log.find(LOG_INFO, "CmContext::fini done").size(), 1u);
}

TEST_F(CmContextTest, RequestsAreRefusedWithoutAServiceAndQueuedWithOne) {
  OvixCastMediaInfo info{2, 1920, 1080, 30, 4000};
  // Sends each of the ten requests once and collects the return codes in the order written. No
  // session 7 exists, so 0 means only that the request was queued, not that it had an effect.
  auto postAll = [&] {
    return std::vector<int>{OvixCastKickOut(7),
                            OvixCastReqIframe(7),
                            OvixCastPause(7),
                            OvixCastResume(7),
                            OvixCastUpdateMediaInfo(7, &info),
                            context.notifyFullScreenState(7, 1),
                            context.MediaReNegotiation(7),
                            context.setRenderBuffer(7, nullptr, 0),
                            context.hangup(7),
                            context.asyncSetVerifyDeviceId("dev")};
  };
  EXPECT_EQ(postAll(), std::vector<int>(10, -3));
  OvixCastConfig cfg = baseConfig();
  InitOvixCast(&cfg);
  EXPECT_EQ(postAll(), std::vector<int>(10, 0));
  // postAll has run twice by now, once refused and once queued, and the count covers both.
  EXPECT_EQ(log.find(LOG_INFO, "now start to kick out 7").size(), 2u);
  // A null description is refused with its own code, -1, although the service is running.
  EXPECT_EQ(OvixCastUpdateMediaInfo(7, nullptr), -1);
  UninitOvixCast();
  EXPECT_EQ(postAll(), std::vector<int>(10, -3));
  // The device id request ran on cm.iothread before it ended.
  EXPECT_EQ(context.verifyDeviceId(), "dev");
}

TEST_F(CmContextTest, NullConfigIsRefused) {
  EXPECT_EQ(InitOvixCast(nullptr), -1);
  EXPECT_FALSE(context.isInitialised());
}

TEST_F(CmContextTest, DtlsCannotBeEnabledWithoutTheLibrary) {
  OvixCastConfig cfg = baseConfig();
  InitOvixCast(&cfg);
  EXPECT_EQ(OvixEnableDtls(1), -1);
  EXPECT_EQ(log.find(LOG_ERROR, "dtls sdk not inited").size(), 1u);
  // Neither the refused enable nor the disable below changes the feature flags.
  EXPECT_EQ(context.getFeatureFlags(), 31);
  EXPECT_EQ(OvixEnableDtls(0), 0);
  EXPECT_EQ(context.getFeatureFlags(), 31);
}

TEST_F(CmContextTest, OfflineCastCodeNeverReachesTheLog) {
  context.setOffCastCode("s3cr3t-code");
  // The same code again is not logged: three calls with two different values give two lines.
  context.setOffCastCode("s3cr3t-code");
  // Contains "s3cr3t" as well, so the one search below covers both codes.
  context.setOffCastCode("other-s3cr3t");
  EXPECT_EQ(context.offCastCode(), "other-s3cr3t");
  EXPECT_EQ(log.find(LOG_INFO, "setOffCastCode").size(), 2u);
  for (const LogLine& l : log.lines()) EXPECT_EQ(l.text.find("s3cr3t"), std::string::npos) << l.text;
  // The fixture does not reset this value, so the test clears it itself.
  context.setOffCastCode(nullptr);
}

TEST(CmContextNegotiation, VideoFormatTable) {
  // chosenIndex is read only when chosenCount is 1.
  struct Case {
    std::vector<int> codecs;
    int chosenCount;
    int chosenIndex;  // which offer was taken
  };
  const Case cases[] = {
      {{2}, 1, 0},        // a single offer is taken whatever its codec
      {{1}, 1, 0},        //
      {{2, 1, 1}, 1, 1},  // among several only H.264, the first one
      {{2, 2}, 0, -1},    //
      {{}, 0, -1},        //
      {{2, 2, 2, 1}, 1, 3},
  };
  for (const Case& c : cases) {
    OvixCastMediaInfoList offered{};
    for (size_t i = 0; i < c.codecs.size(); ++i) {
      // The width differs per offer, so entries with the same codec can be told apart: in {2, 1,
      // 1} the offer taken must have width 1281.
      offered.entries[i] = OvixCastMediaInfo{c.codecs[i], 1280 + static_cast<int>(i), 720, 30, 1000};
    }
    offered.count = static_cast<int32_t>(c.codecs.size());
    OvixCastMediaInfoList chosen{};
    // A leftover count that the call has to overwrite, also when nothing is chosen.
    chosen.count = 3;
    CmContext::instance().negotiateVideoFormat(offered, chosen, 2);
    ASSERT_EQ(chosen.count, c.chosenCount) << "offers " << c.codecs.size();
    if (c.chosenCount == 1) {
      EXPECT_EQ(chosen.entries[0].codec, offered.entries[c.chosenIndex].codec);
      EXPECT_EQ(chosen.entries[0].width, offered.entries[c.chosenIndex].width);
    }
  }
  // A count beyond the list's four entries reads only those four.
  OvixCastMediaInfoList wild{};
  wild.count = 1000;
  OvixCastMediaInfoList chosen{};
  CmContext::instance().negotiateVideoFormat(wild, chosen, 2);
  EXPECT_EQ(chosen.count, 0);
}

TEST(CmContextMode, JitterBufferDelayTable) {
  // Only mode 1 shortens the delay; the other values tried, a negative one included, give 1000 ms.
  const std::pair<int, int> cases[] = {{1, 500}, {0, 1000}, {2, 1000}, {-4, 1000}};
  for (auto [mode, ms] : cases) {
    CmContext::instance().setMode(mode);
    EXPECT_EQ(CmContext::instance().jitterBufferMs(), ms) << mode;
  }
}

TEST(CmContextMediaWorkers, PickTable) {
  struct Case {
    std::vector<int32_t> loads;
    int picked;  // index, -1 for none
  };
  // The lowest load wins, and on a tie the earlier worker: {120, 7, 7} picks index 1. An empty
  // list gives null.
  const Case cases[] = {{{100, 150}, 0}, {{120, 7, 7}, 1}, {{5, 3, 9}, 1}, {{}, -1}};
  for (const Case& c : cases) {
    // Sized once before pointers to its elements are taken, since growing the vector later would
    // invalidate them.
    std::vector<CmContext::MediaWorker> workers(c.loads.size());
    std::vector<CmContext::MediaWorker*> list;
    for (size_t i = 0; i < workers.size(); ++i) {
      workers[i].load = c.loads[i];
      list.push_back(&workers[i]);
    }
    CmContext::MediaWorker* w = CmContext::pickMediaWorker(list);
    EXPECT_EQ(w, c.picked < 0 ? nullptr : list[c.picked]);
  }
  // With no worker to hand out, acquire returns null, and release accepts that null.
  EXPECT_EQ(CmContext::instance().acquireMediaWorker(), nullptr);
  CmContext::instance().releaseMediaWorker(nullptr);
}

}  // namespace
