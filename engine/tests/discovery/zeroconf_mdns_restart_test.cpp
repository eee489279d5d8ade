// A restarted avahi-daemon has forgotten every registration: the publisher
// must say so at the next re-announcement, so the record can be published
// again. Runs beside a daemon of its own (private_avahi_run.sh).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "avahi_browse.h"
#include "log_capture.h"
#include "tool_runner/tool_process.h"
#include "zeroconf/receiver_service_record.h"
#include "zeroconf/zeroconf_mdns.h"

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

bool restartDaemon(const std::string& envScript, const std::string& stateDir) {
  std::ifstream pidFile(stateDir + "/avahi.pid");
  pid_t pid = 0;
  if (!(pidFile >> pid) || pid <= 0 || kill(pid, SIGTERM) != 0) return false;
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (avahiDaemonRunning()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  // The script waits 15 s at most for each service it starts.
  return tool_runner::ToolProcess::run({envScript, "start", "private"}, 60s).ok() && avahiDaemonRunning();
}

TEST(AvahiRestart, DroppedRegistrationIsReportedAndRepairedByPublishingAgain) {
  const char* envScript = getenv("OVIX_AVAHI_TEST_ENV");
  const char* stateDir = getenv("OVIX_AVAHI_TEST_ENV_DIR");
  ASSERT_TRUE(envScript && stateDir) << "run through private_avahi_run.sh";
  ASSERT_TRUE(waitForAvahiDaemon(kDeadline));

  CZeroconfMDNS z;
  ASSERT_TRUE(z.Start());
  ReceiverServiceSettings settings;
  settings.deviceName = "Restart";
  settings.deviceId = "0a1b2c3d4e5f";
  ReceiverServiceRecord r = ReceiverServiceRecord::build(settings);
  const char* id = ReceiverServiceRecord::kIdentifier;
  ASSERT_EQ(z.PublishService(id, ReceiverServiceRecord::kType, r.name, r.port, r.txt), 0);
  ASSERT_TRUE(waitForService(kBrowseType, r.name, nullptr, kDeadline));
  ASSERT_EQ(z.ForceReAnnounceService(id), 0);

  ASSERT_TRUE(restartDaemon(envScript, stateDir));
  // The dns_sd library learns of the loss asynchronously (a reply or a failing update); a later tick reports
  // it.
  int32_t ret = 0;
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while ((ret = z.ForceReAnnounceService(id)) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(ret, 2);

  // What the publication driver does with that answer, and its re-announcement a tick later. A TXT
  // update a few milliseconds after registering, while the responder still sets the registration up,
  // can make avahi's dns_sd layer lose it; the driver never re-announces that soon.
  EXPECT_TRUE(z.RemoveService(id));
  ASSERT_EQ(z.PublishService(id, ReceiverServiceRecord::kType, r.name, r.port, r.txt), 0);
  ASSERT_TRUE(waitForService(kBrowseType, r.name, nullptr, kDeadline));
  EXPECT_EQ(z.ForceReAnnounceService(id), 0);
  EXPECT_TRUE(waitForService(
      kBrowseType, r.name,
      [](const BrowsedService& s) { return !s.txt.empty() && s.txt.back() == "ovixnetdummy=evendummy"; },
      kDeadline));
  EXPECT_TRUE(z.RemoveService(id));
}

}  // namespace
