/*
 * Starts and stops the server service and checks its timers, its reactor thread, the media context
 * and the choice of listen port. `RecordingServerApp` passes timer calls on to the real service
 * and notes their results, so the tests see real timers. Much of the start and stop order is
 * proved by the position of lines in the captured log, which is why `SetUp` clears it. The white
 * list flag lives in a shared `CmContext` and is put back after each test.
 */
#include "core/ovixcast/cm_server_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/mp_context_holder.h"
#include "core/media/common/rtp_reactor_handle.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"
#include "platform/thread_name.h"

namespace {

using test_support::LogCapture;

ListenInfo listenInfo(uint16_t port) {
  ListenInfo info;
  info.address = "192.168.6.55";
  info.port = port;
  std::strcpy(info.names.deviceName, "Receiver");
  return info;
}

MPContextConfig mediaConfig() {
  MPContextConfig cfg{};
  // The main and the secondary UDP range are the same, 20000 to 20099; `cfg{}` leaves the other
  // fields at zero.
  cfg.maxUDP = cfg.secondaryMax = 20099;
  cfg.minUDP = cfg.secondaryMin = 20000;
  return cfg;
}

// Records the timers the service arms and cancels, and on which thread it cancels them.
class RecordingServerApp : public cm::CMServerApp {
 public:
  struct Scheduled {
    int id;
    long seconds;
    bool repeat;
  };
  using cm::CMServerApp::CMServerApp;

  int scheduleTimer(ACE_Event_Handler* h, const void* arg, const ACE_Time_Value& delay,
                    bool repeat) override {
    int id = cm::CMServerApp::scheduleTimer(h, arg, delay, repeat);
    // Timers may be handled on the reactor thread as well as on the test's, so the lists are
    // guarded. The lock is taken after the real call, so it is not held while the reactor works.
    std::lock_guard<std::mutex> lock(mutex);
    scheduled.push_back({id, static_cast<long>(delay.sec()), repeat});
    return id;
  }
  int cancelTimer(int id) override {
    int rc = cm::CMServerApp::cancelTimer(id);
    std::lock_guard<std::mutex> lock(mutex);
    // The result is kept with the id because ACE returns 1 only when a timer was really cancelled,
    // and 0 when it found none.
    cancelled.push_back({id, rc});
    cancelThreads.push_back(platform::currentThreadName());
    return rc;
  }

  std::mutex mutex;
  std::vector<Scheduled> scheduled;
  std::vector<std::pair<int, int>> cancelled;
  std::vector<std::string> cancelThreads;
};

struct CMServerAppTest : ::testing::Test {
  void SetUp() override { LogCapture::instance().clear(); }
  // The flag would otherwise outlast the test and change the timer of a later one from 10 to 3
  // seconds.
  void TearDown() override { CmContext::instance().EnableWhiteIpList(false); }
  LogCapture& log = LogCapture::instance();

  // Index of the first line containing needle, -1 when none.
  int lineIndex(const std::string& needle) {
    std::vector<test_support::LogLine> lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text.find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(CMServerAppTest, ArmsBothTimersAndCancelsThemOnTheReactorThread) {
  struct Case {
    bool whiteIp;
    long zeroConfSeconds;
  };
  // The white list shortens the DNS-SD timer from 10 to 3 seconds and leaves the sweep at 5. The
  // flag is set before the service is built and started.
  for (const Case c : {Case{false, 10}, Case{true, 3}}) {
    CmContext::instance().EnableWhiteIpList(c.whiteIp);
    RecordingServerApp app(listenInfo(8188), mediaConfig());
    ASSERT_TRUE(app.init());
    ASSERT_EQ(app.scheduled.size(), 2u);
    // The sweep is armed first and the DNS-SD timer second, so index 0 and 1 stand for them in the
    // rest of the test.
    EXPECT_EQ(app.scheduled[0].seconds, 5);
    EXPECT_TRUE(app.scheduled[0].repeat);
    EXPECT_EQ(app.scheduled[1].seconds, c.zeroConfSeconds) << "white ip " << c.whiteIp;
    EXPECT_TRUE(app.scheduled[1].repeat);
    EXPECT_GE(app.scheduled[0].id, 0);
    EXPECT_GE(app.scheduled[1].id, 0);
    EXPECT_TRUE(app.serviceChanged());

    app.stop();
    // DNS-SD timer first, then the sweep; each really was armed.
    ASSERT_EQ(app.cancelled.size(), 2u);
    EXPECT_EQ(app.cancelled[0], std::make_pair(app.scheduled[1].id, 1));
    EXPECT_EQ(app.cancelled[1], std::make_pair(app.scheduled[0].id, 1));
    // `stop` is called on the test's thread, yet both cancels must have run on the reactor thread,
    // where the timers fire.
    for (const std::string& t : app.cancelThreads) EXPECT_EQ(t, "cm.iothread");
  }
}

TEST_F(CMServerAppTest, StartAndStopInOrder) {
  cm::CMServerApp app(listenInfo(8188), mediaConfig());
  ASSERT_TRUE(app.init());
  ASSERT_NE(app.reactorHandle(), nullptr);
  EXPECT_EQ(app.reactorHandle()->reactor, app.ioThread().getReactor());
  EXPECT_TRUE(app.ioThread().isStarted());
  ASSERT_NE(MPContextHolder::instance().context(), nullptr);
  EXPECT_LT(lineIndex("CMServerApp::init"), lineIndex("setTcpListenAddressInfo ip: port:8188"));
  // The listen address has to be set before the service reports itself ready.
  EXPECT_LT(lineIndex("setTcpListenAddressInfo ip: port:8188"), lineIndex("service ready now."));
  const std::vector<std::string> netStart = log.find(LOG_DEBUG, "StartNetServiceEvent");
  ASSERT_EQ(netStart.size(), 1u);
  // `rfind` with position 0 matches only at the start, so this checks that the line begins with
  // the name of the source file that wrote it.
  EXPECT_EQ(netStart[0].rfind("cm_server_app.cpp(", 0), 0u) << netStart[0];

  app.stop();
  EXPECT_EQ(app.reactorHandle(), nullptr);
  // The shared holder must not keep a media context beyond the life of the service.
  EXPECT_EQ(MPContextHolder::instance().context(), nullptr);
  EXPECT_FALSE(app.ioThread().isStarted());
  int first = lineIndex("CMServerApp::stop now.");
  int threadEnd = lineIndex("Thread 'cm.iothread', id(");
  int last = lineIndex("CMServerApp::stop ok.see you later.");
  // `lineIndex` gives -1 for a line that is missing, so the first line must be known to exist
  // before its position can be compared.
  ASSERT_GE(first, 0);
  EXPECT_LT(first, last);
  // The thread writes its end line before the service says goodbye, which shows that `stop` waited
  // for it.
  EXPECT_LT(threadEnd, last);
  // Stopped services refuse work.
  cm::FunctionEvent probe([] {});
  // The probe is on the stack, so a refused event must stay with the caller. -3 is the result for
  // a service that no longer runs.
  EXPECT_EQ(app.postEvent(&probe), -3);
}

TEST_F(CMServerAppTest, StopWithoutStartFindsNothingToDo) {
  RecordingServerApp app(listenInfo(8188), mediaConfig());
  app.stop();
  // No timer was armed without `init`, so none may be cancelled. The first and last log lines of
  // `stop` are still written.
  EXPECT_TRUE(app.cancelled.empty());
  EXPECT_EQ(log.find(LOG_WARN, "CMServerApp::stop now.").size(), 1u);
  EXPECT_EQ(log.find(LOG_WARN, "CMServerApp::stop ok.see you later.").size(), 1u);
}

TEST_F(CMServerAppTest, ListenPortTable) {
  struct Case {
    uint16_t port;
    uint16_t basePort;
    bool refused;
  };
  // Ports up to 1024 are refused and leave the base port at 8188; 1025 and 65535 are the accepted
  // ends. For the row with 8188 itself the base port proves nothing, so there the log lines
  // decide.
  const Case cases[] = {
      {1024, 8188, true}, {0, 8188, true}, {1025, 1025, false}, {8188, 8188, false}, {65535, 65535, false}};
  for (const Case& c : cases) {
    log.clear();
    cm::CMServerApp app(listenInfo(c.port), mediaConfig());
    app.setTcpListenAddressInfo(listenInfo(c.port), c.port);
    EXPECT_EQ(app.basePort(), c.basePort) << c.port;
    const std::string port = " port:" + std::to_string(c.port);
    EXPECT_EQ(log.find(LOG_ERROR, "setTcpListenAddressInfo invalid ip:192.168.6.55" + port).size(),
              c.refused ? 1u : 0u)
        << c.port;
    // An accepted address is logged with the ip left blank, while the refusal above prints it in
    // full.
    EXPECT_EQ(log.find(LOG_INFO, "setTcpListenAddressInfo ip:" + port).size(), c.refused ? 0u : 1u) << c.port;
  }
}

}  // namespace
