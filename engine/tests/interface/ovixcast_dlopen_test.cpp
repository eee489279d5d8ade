// Drives the built libovixcast.so the way a host does: dlopen and the ten exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "ovixcast.h"

// Loads the built library once for the suite, looks up its exports into a table of function
// pointers and checks return codes and trace text through them. Trace lines go from the library to
// sink, which stores them under a mutex; takeLines empties the store, so a check sees only what
// was traced since the previous take. The engine's running state outlives a single test, so a test
// that calls init must also call uninit, or requests expected to return -3 would be accepted. The
// two C functions serve the last test, which compares the struct layout seen by C and C++.
extern "C" size_t ovixcastConfigSizeInC(void);
extern "C" size_t ovixcastCallbacksOffsetInC(void);

namespace {

// The pointer types come from the public header through decltype, which never evaluates its
// operand, so the test needs no link against the library.
struct Exports {
  decltype(&InitOvixCast) init;
  decltype(&UninitOvixCast) uninit;
  decltype(&OvixCastKickOut) kickOut;
  decltype(&OvixCastReqIframe) reqIframe;
  decltype(&OvixCastUpdateMediaInfo) updateMediaInfo;
  decltype(&OvixCastPause) pause;
  decltype(&OvixCastResume) resume;
  decltype(&OvixSetPin) setPin;
  decltype(&OvixEnableDtls) enableDtls;
  decltype(&SetOvixCastTraceCallback) setTrace;
};

// Guards gLines, because sink runs on whichever thread traces while the test thread takes the
// lines.
std::mutex gMutex;
std::vector<std::string> gLines;

void sink(const char* line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.emplace_back(line);
}

// The swap leaves gLines empty, so a call whose result is ignored simply discards what was
// collected.
std::vector<std::string> takeLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> out;
  out.swap(gLines);
  return out;
}

// Counts matching lines, not matches: the comparison adds 0 or 1, so a line holding the needle
// twice counts once.
size_t count(const std::vector<std::string>& lines, const std::string& needle) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.find(needle) != std::string::npos;
  return n;
}

// The braces zero every field not set here, the callbacks included.
OvixCastConfig config(int32_t traceLevel, int32_t listenPort = 8188, int32_t maxResolution = 3) {
  OvixCastConfig cfg{};
  cfg.traceLevel = traceLevel;
  cfg.listenPort = listenPort;
  cfg.maxResolution = maxResolution;
  cfg.maxFrameRate = 60;
  cfg.flags = 3;
  std::snprintf(cfg.deviceName, sizeof(cfg.deviceName), "%s", "Host test");
  return cfg;
}

class OvixcastLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Never closed: the library's own exit handlers run with the process.
    library_ = dlopen(OVIXCAST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // On failure library_ stays null, and SetUp then skips the tests instead of calling through
    // null pointers.
    ASSERT_NE(library_, nullptr) << dlerror();
    // The assertion returns from the lambda only, so the remaining names are still looked up and
    // each missing one is reported.
    auto bind = [](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library_, name));
      ASSERT_NE(slot, nullptr) << name;
    };
    bind(x.init, "InitOvixCast");
    bind(x.uninit, "UninitOvixCast");
    bind(x.kickOut, "OvixCastKickOut");
    bind(x.reqIframe, "OvixCastReqIframe");
    bind(x.updateMediaInfo, "OvixCastUpdateMediaInfo");
    bind(x.pause, "OvixCastPause");
    bind(x.resume, "OvixCastResume");
    bind(x.setPin, "OvixSetPin");
    bind(x.enableDtls, "OvixEnableDtls");
    bind(x.setTrace, "SetOvixCastTraceCallback");
    // Registered before any init, so the lines of the very first start are caught too.
    ASSERT_EQ(x.setTrace(&sink), 0);
  }
  void SetUp() override {
    if (!library_) GTEST_SKIP() << "library not loaded";
    takeLines();
  }

  // Static because googletest builds a new fixture object for each test, while the library is
  // loaded once.
  static void* library_;
  static Exports x;
};

void* OvixcastLibraryTest::library_ = nullptr;
Exports OvixcastLibraryTest::x{};

TEST_F(OvixcastLibraryTest, OnlyTheTenExportsAreVisible) {
  // dlsym on a handle also searches that library's dependencies, so null means none of them offers
  // the name either.
  EXPECT_EQ(dlsym(library_, "_ZN9CmContext8instanceEv"), nullptr);
  EXPECT_EQ(dlsym(library_, "printLog"), nullptr);
}

TEST_F(OvixcastLibraryTest, RequestsBeforeInitAreRefused) {
  // A filled struct, so that -3 can only come from the engine not running and not from a null
  // argument.
  OvixCastMediaInfo info{1, 1280, 720, 30, 2000};
  EXPECT_EQ(x.kickOut(5000000), -3);
  EXPECT_EQ(x.reqIframe(5000000), -3);
  EXPECT_EQ(x.pause(5000000), -3);
  EXPECT_EQ(x.resume(5000000), -3);
  EXPECT_EQ(x.updateMediaInfo(5000000, &info), -3);
}

TEST_F(OvixcastLibraryTest, StartsTwiceInARowWithPrefixedTraceLines) {
  // Both values are out of the usual range: 70000 - 65536 gives port 4464, and resolution 4 is
  // traced as 3.
  OvixCastConfig cfg = config(5, 70000, 4);
  ASSERT_EQ(x.init(&cfg), 0);
  std::vector<std::string> lines = takeLines();
  ASSERT_FALSE(lines.empty());
  const std::regex prefix(R"(^[A-Za-z0-9_]+\.(cpp|c|h)\(\d+\): )");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, prefix)) << l;
  EXPECT_EQ(count(lines, "set trace level to 5"), 1u);
  // Only the low 16 bits of 70000 are used.
  EXPECT_EQ(count(lines, "setTcpListenAddressInfo ip: port:4464"), 1u);
  EXPECT_EQ(count(lines, "SetMaxResolution 3"), 1u);

  OvixCastMediaInfo info{1, 1280, 720, 30, 2000};
  // The 0 means the request was accepted; it says nothing about whether a cast with this id
  // exists.
  EXPECT_EQ(x.kickOut(5000000), 0);
  EXPECT_EQ(x.reqIframe(5000000), 0);
  EXPECT_EQ(x.pause(5000000), 0);
  EXPECT_EQ(x.resume(5000000), 0);
  EXPECT_EQ(x.updateMediaInfo(5000000, &info), 0);
  EXPECT_EQ(count(takeLines(), "now start to kick out 5000000"), 1u);

  // A second init while running succeeds but is not counted: the single uninit below is enough to
  // make requests return -3 again.
  OvixCastConfig again = config(5);
  EXPECT_EQ(x.init(&again), 0);
  EXPECT_EQ(count(takeLines(), "reinit now,ingnore PrendaContext init"), 1u);

  EXPECT_EQ(x.uninit(), 0);
  lines = takeLines();
  EXPECT_EQ(count(lines, "CMServerApp::stop now."), 1u);
  EXPECT_EQ(count(lines, "CMServerApp::stop ok.see you later."), 1u);
  EXPECT_EQ(x.kickOut(5000000), -3);

  ASSERT_EQ(x.init(&cfg), 0);
  EXPECT_EQ(count(takeLines(), "CMServerApp::init"), 1u);
  EXPECT_EQ(x.kickOut(5000000), 0);
  EXPECT_EQ(x.uninit(), 0);
  EXPECT_EQ(x.kickOut(5000000), -3);
}

// The build places our DTLS library beside libovixcast.so, where the engine looks for it.
TEST_F(OvixcastLibraryTest, DtlsLibraryBesideTheEngineEnablesDtls) {
  OvixCastConfig cfg = config(5);
  ASSERT_EQ(x.init(&cfg), 0);
  std::vector<std::string> lines = takeLines();
  EXPECT_EQ(count(lines, "DTLS library not found"), 0u);
  EXPECT_EQ(count(lines, "init : DTLS init fail"), 0u);
  EXPECT_EQ(x.enableDtls(1), 0);
  EXPECT_EQ(count(takeLines(), "enableDTLS flag=0x3f"), 1u);
  EXPECT_EQ(x.enableDtls(0), 0);
  EXPECT_EQ(x.uninit(), 0);
}

TEST_F(OvixcastLibraryTest, BasePortOf1024IsRefused) {
  OvixCastConfig cfg = config(6, 1024);
  ASSERT_EQ(x.init(&cfg), 0);
  std::vector<std::string> lines = takeLines();
  EXPECT_EQ(count(lines, "setTcpListenAddressInfo invalid ip:"), 1u);
  EXPECT_EQ(count(lines, " port:1024"), 1u);
  // The refused form has "invalid" before "ip:", so this needle matches the accepted form alone.
  // Init still returns 0, and only the trace shows the refusal.
  EXPECT_EQ(count(lines, "setTcpListenAddressInfo ip:"), 0u);
  EXPECT_EQ(x.uninit(), 0);
}

TEST_F(OvixcastLibraryTest, TraceLevelTable) {
  struct Case {
    int32_t level;
    bool infoAfterStart, warnAfterStart, debugAfterStart;
  };
  const Case cases[] = {
      {0, false, false, false},  // silences everything
      {3, false, true, false},   // applied at once: even "set trace level" is filtered
      {9, true, true, true},     // lets everything through
      {5, true, true, true},
  };
  for (const Case& c : cases) {
    OvixCastConfig cfg = config(c.level);
    ASSERT_EQ(x.init(&cfg), 0);
    std::vector<std::string> startLines = takeLines();
    // Level 9 expects no such line although its row lets INFO, WARN and DEBUG through.
    EXPECT_EQ(count(startLines, "set trace level to"), c.level == 5 ? 1u : 0u) << c.level;
    x.kickOut(7);    // INFO
    x.reqIframe(7);  // DEBUG
    x.uninit();      // WARN lines of the stop
    std::vector<std::string> lines = takeLines();
    EXPECT_EQ(count(lines, "now start to kick out 7") == 1, c.infoAfterStart) << c.level;
    EXPECT_EQ(count(lines, "reqIFrame for playerId:7") == 1, c.debugAfterStart) << c.level;
    EXPECT_EQ(count(lines, "CMServerApp::stop now.") == 1, c.warnAfterStart) << c.level;
    if (c.level == 0) {
      // The streamed front() is evaluated only when the check fails, hence only when there is a
      // line.
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
  }
}

TEST(OvixcastHeader, CAndCppAgreeOnTheLayout) {
  EXPECT_EQ(ovixcastConfigSizeInC(), sizeof(OvixCastConfig));
  EXPECT_EQ(ovixcastCallbacksOffsetInC(), offsetof(OvixCastConfig, callbacks));
}

}  // namespace
