// The host changes the PIN, the DTLS flag and the callback table while cm.iothread reads them;
// a player's decoding thread asks for key frames while the host stops the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "core/ovixcast/cm_server_app.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"
#include "support/engine_test_config.h"
#include "support/log_capture.h"

namespace {

OvixCastConfig baseConfig() { return test_support::engineTestConfig(2, 0, nullptr); }

TEST(CmContextRace, HostSettersAgainstReadsOnTheReactorThread) {
  OvixCastContext::instance().setHangupWaitMs(1);
  OvixCastConfig first = baseConfig();
  OvixCastConfig second = baseConfig();
  InitOvixCast(&first);
  CmContext& context = CmContext::instance();
  ASSERT_NE(context.app(), nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::promise<int> torn;
  std::future<int> tornResult = torn.get_future();
  ASSERT_EQ(context.app()->postEvent(new cm::FunctionEvent([&] {
    int bad = 0;
    // At least a few reads even if the host finishes first.
    while (!done.load() || reads.load() < 100) {
      std::string pin = context.getPin();
      if (pin != "" && pin != "1111" && pin != "123456789012345") ++bad;
      int32_t flags = context.getFeatureFlags();
      if (flags != 31) ++bad;
      const OvixCastCallbacks* cb = OvixCastContext::instance().callbacks();
      if (cb != &first.callbacks && cb != &second.callbacks) ++bad;
      if (context.jitterBufferMs() != 1000) ++bad;
      ++reads;
    }
    torn.set_value(bad);
  })),
            0);
  for (int i = 0; i < 2000; ++i) {
    OvixSetPin(i % 3 == 0 ? "1111" : i % 3 == 1 ? "123456789012345" : nullptr);
    OvixEnableDtls(0);
    if (i % 500 == 0) InitOvixCast(i % 1000 == 0 ? &second : &first);
  }
  done = true;
  ASSERT_EQ(tornResult.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(tornResult.get(), 0);
  EXPECT_GE(reads.load(), 100);
  UninitOvixCast();
  OvixSetPin(nullptr);
}

TEST(CmContextRace, StartAndStopTwice) {
  OvixCastContext::instance().setHangupWaitMs(1);
  for (int i = 0; i < 2; ++i) {
    OvixCastConfig cfg = baseConfig();
    InitOvixCast(&cfg);
    ASSERT_TRUE(CmContext::instance().isInitialised());
    EXPECT_EQ(OvixCastKickOut(1), 0);
    UninitOvixCast();
    EXPECT_FALSE(CmContext::instance().isInitialised());
  }
}

// The player's decoding thread asks for key frames through the exports on its own thread,
// up to and past the host's stop of the engine: a request during or after the stop is
// refused, and none reaches the service object the stop frees.
TEST(CmContextRace, KeyFrameRequestsWhileTheEngineStops) {
  OvixCastContext::instance().setHangupWaitMs(1);
  // Each queued request logs that no cast has the id: kept, not printed.
  test_support::LogCapture::instance().clear();
  std::atomic<bool> done{false};
  std::atomic<int> queued{0};
  std::atomic<int> refused{0};
  std::atomic<int> failed{0};
  std::thread decoder([&] {
    while (!done.load()) {
      const int32_t rc = OvixCastReqIframe(7);
      (rc == 0 ? queued : rc == -3 ? refused : failed)++;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (int i = 0; i < 10; ++i) {
    OvixCastConfig cfg = baseConfig();
    InitOvixCast(&cfg);
    UninitOvixCast();
  }
  done = true;
  decoder.join();
  EXPECT_GT(queued.load(), 0);
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(OvixCastReqIframe(7), -3);
  test_support::LogCapture::instance().clear();
}

}  // namespace
