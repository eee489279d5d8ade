// The engine finds libovix_dtls_sdk.so beside itself; this binary lies beside a complete one
// (FAKE_DTLS_COMPLETE 1) or one without dtls_write (0).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/dtls_sdk_intf.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"

namespace {

using test_support::LogCapture;

// Each test calls InitOvixCast itself, so that it can prepare the fake library first. TearDown
// undoes it because the engine contexts are process-wide singletons and would carry state into the
// next test.
struct DtlsEngineTest : ::testing::Test {
  void SetUp() override {
    LogCapture::instance().clear();
    OvixCastContext::instance().setHangupWaitMs(1);
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.traceLevel = 6;
    cfg.listenPort = 8188;
  }
  void TearDown() override { UninitOvixCast(); }
  OvixCastConfig cfg;
  LogCapture& log = LogCapture::instance();
};

#if FAKE_DTLS_COMPLETE

// Looks a control function up in the copy of the library that is already mapped. RTLD_NOLOAD never
// maps a file, so a null handle means that nobody has loaded it yet.
template <typename Fn>
Fn fakeFunction(const char* name) {
  void* lib = dlopen(FAKE_DTLS_FILE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr);
  Fn fn = reinterpret_cast<Fn>(lib ? dlsym(lib, name) : nullptr);
  // Gives back only the reference taken above; the returned pointer stays valid just as long as
  // another holder keeps the library mapped.
  if (lib) dlclose(lib);
  return fn;
}

TEST_F(DtlsEngineTest, LibraryBesideTheEngineEnablesDtls) {
  InitOvixCast(&cfg);
  ASSERT_TRUE(DtlsSdkIntf::instance().loaded());
  auto initMode = fakeFunction<int (*)()>("fake_dtls_init_mode");
  ASSERT_NE(initMode, nullptr);
  EXPECT_EQ(initMode(), 1);
  EXPECT_TRUE(log.find(LOG_WARN, "init : DTLS init fail").empty());

  CmContext& context = CmContext::instance();
  // DTLS is bit 0x20 of the flags: 31 (0x1f) becomes 63 (0x3f) when it is enabled, and 31 again
  // when it is disabled.
  EXPECT_EQ(context.getFeatureFlags(), 31);
  EXPECT_EQ(OvixEnableDtls(1), 0);
  EXPECT_EQ(context.getFeatureFlags(), 63);
  EXPECT_EQ(log.find(LOG_INFO, "enableDTLS flag=0x3f").size(), 1u);
  EXPECT_EQ(OvixEnableDtls(0), 0);
  EXPECT_EQ(context.getFeatureFlags(), 31);
}

TEST_F(DtlsEngineTest, FailedContextInitIsOnlyAWarning) {
  // This lookup runs before InitOvixCast, so it needs the library to be mapped already.
  auto setInitResult = fakeFunction<void (*)(int)>("fake_dtls_set_init_result");
  ASSERT_NE(setInitResult, nullptr);
  setInitResult(5);
  InitOvixCast(&cfg);
  // Reset at once, because the value is a static inside the library and can outlive this test.
  setInitResult(0);
  EXPECT_EQ(log.find(LOG_WARN, "init : DTLS init fail").size(), 1u);
  EXPECT_TRUE(CmContext::instance().isInitialised());
  // A failed context init does not block enabling; only an unloaded library does, as the
  // incomplete build shows.
  EXPECT_EQ(OvixEnableDtls(1), 0);
  OvixEnableDtls(0);
}

#else

TEST_F(DtlsEngineTest, IncompleteLibraryKeepsDtlsOff) {
  InitOvixCast(&cfg);
  EXPECT_FALSE(DtlsSdkIntf::instance().loaded());
  EXPECT_EQ(log.find(LOG_WARN, "DtlsSdkIntf: failed to resolve dtls_write").size(), 1u);
  EXPECT_EQ(log.find(LOG_WARN, "DtlsSdkIntf: critical DTLS functions missing, unloading").size(), 1u);
  EXPECT_TRUE(CmContext::instance().isInitialised());

  // The refused call leaves the flags at 31, while switching off is accepted even without a
  // library.
  EXPECT_EQ(OvixEnableDtls(1), -1);
  EXPECT_EQ(log.find(LOG_ERROR, "dtls sdk not inited").size(), 1u);
  EXPECT_EQ(CmContext::instance().getFeatureFlags(), 31);
  EXPECT_EQ(OvixEnableDtls(0), 0);
  EXPECT_EQ(CmContext::instance().getFeatureFlags(), 31);
}

#endif

}  // namespace
