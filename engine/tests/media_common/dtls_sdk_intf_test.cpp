/*
 * Checks how DtlsSdkIntf finds, binds, calls and drops the DTLS library, using a complete fake,
 * one without dtls_write, and paths that do not exist. Most tests build their own DtlsSdkIntf,
 * load it from a candidate list, and then look at return values and at the lines kept by
 * LogCapture. The state after a failed load or an unload must be the same, so both are checked
 * through expectFixedAnswers. LogCapture is shared by the whole process and is therefore cleared
 * before each test.
 */
#include "core/media/common/dtls_sdk_intf.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "../support/log_capture.h"
#include "common/logger.h"

namespace {

using test_support::LogCapture;

// Passed only because the fake refuses a null send callback; the fake never calls it.
int sendNothing(const uint8_t*, int, void*) { return 0; }

// Wrappers of an unbound library answer fixed values and call nothing.
void expectFixedAnswers(DtlsSdkIntf& intf) {
  uint8_t buf[4] = {};
  uint64_t handle = 0;
  EXPECT_EQ(intf.getVersionString(), nullptr);
  EXPECT_EQ(intf.getErrorString(-7), nullptr);
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  // Failure is -1 throughout, except that isHandshakeDone answers 0, which reads as not done. The
  // handle 42 is the one the fake gives out, so a call that still reached it would mostly succeed
  // and be noticed.
  const Case cases[] = {
      {"initCtx", [&] { return intf.initCtx(1, &dtlsLogCallback); }, -1},
      {"ctxUseCertificate", [&] { return intf.ctxUseCertificate("c", "k"); }, -1},
      {"createSession", [&] { return intf.createSession(&sendNothing, nullptr, &handle); }, -1},
      {"startHandshake", [&] { return intf.startHandshake(42); }, -1},
      {"doHandshake", [&] { return intf.doHandshake(42, buf, 4); }, -1},
      {"isHandshakeDone", [&] { return intf.isHandshakeDone(42); }, 0},
      {"read", [&] { return intf.read(42, buf, 4); }, -1},
      {"write", [&] { return intf.write(42, buf, 4); }, -1},
      {"setPeerAddress", [&] { return intf.setPeerAddress(42, nullptr, 0); }, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // These two return nothing, so the check is simply that they come back without calling through
  // an unbound pointer.
  intf.finiCtx();
  intf.destroySession(42);
  // The failed createSession must leave the caller's handle untouched.
  EXPECT_EQ(handle, 0u);
}

struct DtlsSdkIntfTest : ::testing::Test {
  void SetUp() override { LogCapture::instance().clear(); }
  LogCapture& log = LogCapture::instance();
};

TEST_F(DtlsSdkIntfTest, CompleteLibraryIsBoundAndCalledThrough) {
  // Our own handle keeps the library mapped, so its counters stay readable after unload.
  void* fake = dlopen(FAKE_DTLS_FULL, RTLD_NOW);
  ASSERT_NE(fake, nullptr);
  // Control functions are read through our own handle, since DtlsSdkIntf offers no way to reach
  // them.
  auto finiCalls = reinterpret_cast<int (*)()>(dlsym(fake, "fake_dtls_fini_calls"));
  auto initMode = reinterpret_cast<int (*)()>(dlsym(fake, "fake_dtls_init_mode"));

  DtlsSdkIntf intf;
  ASSERT_TRUE(intf.load({FAKE_DTLS_FULL}));
  EXPECT_TRUE(intf.loaded());
  EXPECT_STREQ(intf.getVersionString(), "fake-dtls 1.0");
  EXPECT_STREQ(intf.getErrorString(-7), "fake error");
  EXPECT_EQ(intf.initCtx(1, &dtlsLogCallback), 0);
  // Shows that the mode argument reached the library, which a return value of 0 alone would not.
  EXPECT_EQ(initMode(), 1);
  uint64_t handle = 0;
  EXPECT_EQ(intf.createSession(&sendNothing, nullptr, &handle), 0);
  EXPECT_EQ(handle, 42u);
  uint8_t buf[8] = {};
  EXPECT_EQ(intf.isHandshakeDone(handle), 1);
  // The fake read returns one less than the length and write returns the full length, so 7 and 8
  // for the same buffer show that the two are not bound to each other's symbol.
  EXPECT_EQ(intf.read(handle, buf, 8), 7);
  EXPECT_EQ(intf.write(handle, buf, 8), 8);
  // The twelve alone make a complete library; the optional entry point is simply not there.
  EXPECT_EQ(intf.setPeerAddress(handle, nullptr, 0), -1);
  EXPECT_TRUE(log.find(LOG_WARN, "DtlsSdkIntf:").empty());

  // Loaded before: true at once, whatever the candidates.
  EXPECT_TRUE(intf.load({"/nonexistent/libovix_dtls_sdk.so"}));

  intf.unload();
  EXPECT_FALSE(intf.loaded());
  // Unloading finishes the library context exactly once; the second unload below must not call it
  // again, so the count stays at 1.
  EXPECT_EQ(finiCalls(), 1);
  expectFixedAnswers(intf);
  intf.unload();
  EXPECT_EQ(finiCalls(), 1);
  dlclose(fake);
}

// The fake logs from inside dtls_init_ctx: level 3 must arrive as a warning, level 4 as an error
// and level 1 as info.
TEST_F(DtlsSdkIntfTest, LibraryLogLevelsMapToEngineLevels) {
  DtlsSdkIntf intf;
  ASSERT_TRUE(intf.load({FAKE_DTLS_FULL}));
  intf.initCtx(1, &dtlsLogCallback);
  EXPECT_EQ(log.find(LOG_WARN, "[dtls][fake] warning line").size(), 1u);
  EXPECT_EQ(log.find(LOG_ERROR, "[dtls][fake] error line").size(), 1u);
  // Null texts print as empty ones.
  std::vector<std::string> info = log.find(LOG_INFO, "[dtls][");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("): [dtls][] "), std::string::npos) << info[0];
}

TEST_F(DtlsSdkIntfTest, IncompleteLibraryIsUnloadedAndStaysOff) {
  DtlsSdkIntf intf;
  EXPECT_FALSE(intf.load({FAKE_DTLS_PARTIAL}));
  EXPECT_FALSE(intf.loaded());
  std::vector<std::string> missing = log.find(LOG_WARN, "DtlsSdkIntf: failed to resolve ");
  // Exactly one name is reported, so the other eleven required entry points did resolve in the
  // partial build.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("failed to resolve dtls_write"), std::string::npos) << missing[0];
  EXPECT_EQ(log.find(LOG_WARN, "DtlsSdkIntf: critical DTLS functions missing, unloading").size(), 1u);
  // With RTLD_NOLOAD a null result proves that the file is no longer mapped, not merely that the
  // wrapper forgot it.
  EXPECT_EQ(dlopen(FAKE_DTLS_PARTIAL, RTLD_NOW | RTLD_NOLOAD), nullptr);
  expectFixedAnswers(intf);
}

TEST_F(DtlsSdkIntfTest, MissingLibraryIsReportedOnce) {
  DtlsSdkIntf intf;
  EXPECT_FALSE(intf.load({"/nonexistent/libovix_dtls_sdk.so"}));
  EXPECT_EQ(log.find(LOG_WARN, "DtlsSdkIntf: DTLS library not found, DTLS will be unavailable").size(), 1u);
  expectFixedAnswers(intf);
}

TEST_F(DtlsSdkIntfTest, FirstCandidateThatLoadsIsTaken) {
  DtlsSdkIntf intf;
  EXPECT_TRUE(intf.load({"/nonexistent/libovix_dtls_sdk.so", FAKE_DTLS_FULL}));
  // The failed first path stays silent as long as a later candidate loads; the warning is for an
  // exhausted list.
  EXPECT_TRUE(log.find(LOG_WARN, "not found").empty());
}

TEST_F(DtlsSdkIntfTest, WorkingDirectoryIsNeverSearched) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  // That folder holds a complete libovix_dtls_sdk.so; this test's own folder holds none.
  ASSERT_EQ(chdir(FAKE_DTLS_FULL_DIR), 0);
  DtlsSdkIntf intf;
  // No candidates are given, so the default search runs. The result is kept in a variable so that
  // the old directory is restored before it is checked.
  bool loaded = intf.load();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_FALSE(loaded);
}

}  // namespace
