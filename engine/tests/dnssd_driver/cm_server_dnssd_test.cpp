// The real engine, started through its exports, announcing itself to a real avahi-daemon and answering
// probes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../discovery/avahi_browse.h"
#include "../discovery/tcp_client.h"
#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/probe_service/ovixcast_probe_service.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/cm_settings.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"
#include "zeroconf/device_id.h"
#include "zeroconf/receiver_service_record.h"
#include "zeroconf/zeroconf.h"

namespace {

using namespace std::chrono_literals;
using test_support::LogCapture;

constexpr char kBrowseType[] = "_ovixcast2._tcp";
constexpr auto kDeadline = 10s;
constexpr uint32_t kDiscoverable = 1;

// One engine run through InitOvixCast and UninitOvixCast, with the DNS-SD tick driven by the test.
class EngineRun {
 public:
  EngineRun(uint32_t flags, const std::string& deviceName) {
    std::memset(&cfg_, 0, sizeof(cfg_));
    cfg_.traceLevel = 6;
    cfg_.listenPort = 8188;
    cfg_.maxResolution = 2;
    cfg_.maxFrameRate = 30;
    cfg_.flags = flags;
    std::strncpy(cfg_.deviceName, deviceName.c_str(), sizeof(cfg_.deviceName) - 1);
    OvixCastContext::instance().setHangupWaitMs(1);
    EXPECT_EQ(InitOvixCast(&cfg_), 0);
  }
  ~EngineRun() { UninitOvixCast(); }
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  cm::CMServerApp& app() { return *CmContext::instance().app(); }
  void tick() { app().runZeroConfTickNow(); }
  // Runs fn on cm.iothread and waits for it, as the engine's own work items run.
  void onIoThread(std::function<void()> fn) {
    std::promise<void> done;
    ASSERT_EQ(app().postEvent(new cm::FunctionEvent([&] {
      fn();
      done.set_value();
    })),
              0);
    done.get_future().wait();
  }

 private:
  OvixCastConfig cfg_;
};

// Unique per run, so concurrent runs and other tests' records never collide.
std::string uniqueName(const std::string& base) { return base + " " + std::to_string(getpid()); }

std::string instanceName(const std::string& deviceName) {
  return ReceiverServiceRecord::instanceName(deviceName, computeDeviceId());
}

// The TXT entries the engine's record carries with the settings of EngineRun.
std::vector<std::string> baseTxt(const std::string& deviceName) {
  return {"device_id=" + computeDeviceId(),
          "name=" + deviceName,
          "max_resolution=2",
          "max_framerate=30",
          "ft=31",
          "screen_orientation=0"};
}

std::function<bool(const BrowsedService&)> txtIs(std::vector<std::string> expected) {
  return [expected](const BrowsedService& s) { return s.txt == expected; };
}

bool stored(const char* identifier) {
  // Re-announcing answers 2 exactly when the layer does not hold the identifier.
  return CZeroconf::GetInstance()->ForceReAnnounceService(identifier) != CZeroconf::kNotRegistered;
}

bool probePortOpen() {
  TcpClient client;
  return client.connect(OvixCastProbeService::kPort);
}

struct DnssdDriverTest : ::testing::Test {
  void SetUp() override {
    // The ctest fixture starts the daemon; without it these tests must fail, not pass.
    ASSERT_TRUE(waitForAvahiDaemon(kDeadline)) << "avahi-daemon does not answer on the system bus";
    LogCapture::instance().clear();
  }
  void TearDown() override { CmContext::instance().EnableWhiteIpList(false); }
};

TEST_F(DnssdDriverTest, FirstTickPublishesTheRecordAndEachLaterTickTogglesTheDummyEntry) {
  const std::string name = uniqueName("Driver K\xC3\xA4se");
  const std::string instance = instanceName(name);
  {
    EngineRun engine(kDiscoverable, name);
    // Nothing is announced before the first tick.
    EXPECT_FALSE(stored(ReceiverServiceRecord::kIdentifier));
    engine.tick();
    auto seen = waitForService(kBrowseType, instance, txtIs(baseTxt(name)), kDeadline);
    ASSERT_TRUE(seen) << instance;
    EXPECT_EQ(seen->port, 8190);
    for (const char* value : {"evendummy", "odddummy"}) {
      SCOPED_TRACE(value);
      engine.tick();
      std::vector<std::string> expected = baseTxt(name);
      expected.push_back(std::string("ovixnetdummy=") + value);
      EXPECT_TRUE(waitForService(kBrowseType, instance, txtIs(expected), kDeadline));
    }
    EXPECT_TRUE(LogCapture::instance().find(LOG_ERROR, "ForceReAnnounceService").empty());
  }
  // The engine's stop withdraws the record.
  EXPECT_TRUE(waitForServiceGone(kBrowseType, instance, kDeadline));
  EXPECT_FALSE(stored(ReceiverServiceRecord::kIdentifier));
}

TEST_F(DnssdDriverTest, EngineThatIsNotDiscoverablePublishesNothing) {
  const std::string name = uniqueName("Hidden");
  EngineRun engine(0, name);
  engine.tick();
  engine.tick();
  EXPECT_FALSE(stored(ReceiverServiceRecord::kIdentifier));
  for (const BrowsedService& s : browse(kBrowseType)) EXPECT_NE(s.name, instanceName(name));
}

TEST_F(DnssdDriverTest, RecordTheLayerLostIsPublishedAgainAtTheNextTick) {
  const std::string name = uniqueName("Repair");
  const std::string instance = instanceName(name);
  EngineRun engine(kDiscoverable, name);
  engine.tick();
  ASSERT_TRUE(waitForService(kBrowseType, instance, txtIs(baseTxt(name)), kDeadline));
  ASSERT_TRUE(CZeroconf::GetInstance()->RemoveService(ReceiverServiceRecord::kIdentifier));
  ASSERT_TRUE(waitForServiceGone(kBrowseType, instance, kDeadline));

  engine.tick();
  EXPECT_EQ(
      LogCapture::instance().find(LOG_ERROR, "ForceReAnnounceService ovixcast2_receiver with err:2").size(),
      1u);
  // Registered anew, so without the dummy entry.
  EXPECT_TRUE(waitForService(kBrowseType, instance, txtIs(baseTxt(name)), kDeadline));
}

TEST_F(DnssdDriverTest, WhiteIpRuleHoldsTheRecordBackUntilAWhiteIpIsSet) {
  CmContext::instance().EnableWhiteIpList(true);
  const std::string name = uniqueName("White");
  const std::string instance = instanceName(name);
  EngineRun engine(kDiscoverable, name);
  engine.tick();
  EXPECT_FALSE(stored(ReceiverServiceRecord::kIdentifier));

  // Setting the white IP publishes at once, without waiting for the timer.
  engine.onIoThread([] { CmContext::instance().SetWhiteIP("127.0.0.1"); });
  EXPECT_TRUE(waitForService(kBrowseType, instance, nullptr, kDeadline));
  engine.onIoThread([] { CmContext::instance().SetWhiteIP("0.0.0.0"); });
  EXPECT_TRUE(waitForServiceGone(kBrowseType, instance, kDeadline));
}

TEST_F(DnssdDriverTest, ProbeAnswersWhileTheEngineRunsAndIsGoneAfterItStops) {
  const std::string body =
      "{\"DeviceIPList\":[\"127.0.0.1\"],\"DeviceId\":\"" + computeDeviceId() +
      "\",\"DeviceName\":\"Probe Room\",\"ft\":31,\"max_framerate\":30,\"max_resolution\":2,"
      "\"msg\":\"probe_rsp\",\"screen_orientation\":0}\n";
  {
    EngineRun engine(0, "Probe Room");
    // The probe service opens with the network start, just after InitOvixCast returns.
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!probePortOpen() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    TcpClient client;
    ASSERT_TRUE(client.connect(OvixCastProbeService::kPort));
    ASSERT_TRUE(client.send("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1:8185\r\n\r\n"));
    EXPECT_EQ(client.readResponse(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=\"utf-8\"\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  EXPECT_FALSE(probePortOpen());
}

TEST_F(DnssdDriverTest, StopRightAfterStartLeavesNoProbeServiceRunning) {
  // Straight from start to stop, without the exports' hang-up round trip: the network start that opens the
  // probe service may still be queued when the stop begins, and nothing may stay open whichever runs first.
  CmSettings settings;
  settings.deviceName = "Quick";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(CmContext::instance().init(settings));
    CmContext::instance().fini();
    EXPECT_FALSE(probePortOpen()) << "run " << i;
  }
}

}  // namespace
