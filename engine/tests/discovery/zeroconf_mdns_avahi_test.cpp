// The DNS-SD publisher against a real avahi-daemon, seen through avahi-browse.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "avahi_browse.h"
#include "log_capture.h"
#include "ovix_mdns_responder.h"
#include "tool_runner/tool_process.h"
#include "zeroconf/receiver_service_record.h"
#include "zeroconf/zeroconf_mdns.h"

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

std::vector<std::string> txtLines(const ZeroconfTxtList& txt) {
  std::vector<std::string> lines;
  for (const auto& kv : txt) lines.push_back(kv.first + "=" + kv.second);
  return lines;
}

struct AvahiTest : ::testing::Test {
  void SetUp() override {
    // The ctest fixture starts the daemon; without it these tests must fail, not pass.
    ASSERT_TRUE(waitForAvahiDaemon(kDeadline)) << "avahi-daemon does not answer on the system bus";
  }

  // Unique per run, so concurrent runs and other tests' records never collide.
  static ReceiverServiceSettings settings(const std::string& deviceName) {
    ReceiverServiceSettings s;
    s.deviceName = deviceName + " " + std::to_string(getpid());
    s.deviceId = "0a1b2c3d4e5f";
    s.featureFlags = 31;
    return s;
  }
};

TEST_F(AvahiTest, StarterFindsTheRunningDaemon) { EXPECT_EQ(StartOvixBonjourService(), 0); }

TEST_F(AvahiTest, RecordIsBrowsableAndEachReAnnouncementTogglesTheDummyEntry) {
  CZeroconfMDNS z;
  ASSERT_TRUE(z.Start());
  ReceiverServiceRecord r = ReceiverServiceRecord::build(settings("Disc K\xC3\xA4se"));
  ASSERT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name, r.port,
                             r.txt),
            0);
  const std::vector<std::string> base = txtLines(r.txt);
  auto seen = waitForService(
      kBrowseType, r.name, [&](const BrowsedService& s) { return s.txt == base; }, kDeadline);
  ASSERT_TRUE(seen) << r.name;
  EXPECT_EQ(seen->port, 8190);
  EXPECT_EQ(seen->address, "127.0.0.1");

  for (const char* value : {"evendummy", "odddummy", "evendummy"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier), 0);
    std::vector<std::string> expected = base;
    expected.push_back(std::string("ovixnetdummy=") + value);
    EXPECT_TRUE(waitForService(
        kBrowseType, r.name, [&](const BrowsedService& s) { return s.txt == expected; }, kDeadline));
  }

  EXPECT_TRUE(z.RemoveService(ReceiverServiceRecord::kIdentifier));
  EXPECT_TRUE(waitForServiceGone(kBrowseType, r.name, kDeadline));

  // Published anew, the toggle starts again from "evendummy".
  ASSERT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name, r.port,
                             r.txt),
            0);
  ASSERT_EQ(z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier), 0);
  std::vector<std::string> expected = base;
  expected.push_back("ovixnetdummy=evendummy");
  EXPECT_TRUE(waitForService(
      kBrowseType, r.name, [&](const BrowsedService& s) { return s.txt == expected; }, kDeadline));
  EXPECT_TRUE(z.RemoveService(ReceiverServiceRecord::kIdentifier));
}

TEST_F(AvahiTest, LongDeviceNameIsShortenedAndStillFound) {
  CZeroconfMDNS z;
  ASSERT_TRUE(z.Start());
  std::string longName;
  for (int i = 0; i < 20; ++i) longName += "\xC3\xA4";  // 40 bytes of umlauts
  ReceiverServiceRecord r = ReceiverServiceRecord::build(settings(longName));
  ASSERT_EQ(r.name.size(), 62u);  // one more umlaut would pass 63 bytes
  ASSERT_EQ(z.PublishService("long", ReceiverServiceRecord::kType, r.name, r.port, r.txt), 0);
  auto seen = waitForService(kBrowseType, r.name, nullptr, kDeadline);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->txt.at(1), "name=" + r.txt[1].second);
  EXPECT_TRUE(z.RemoveService("long"));
}

TEST_F(AvahiTest, RefusedRegistrationLeavesNoRegistrationBehind) {
  CZeroconfMDNS z;
  ASSERT_TRUE(z.Start());
  // 70 bytes cannot be one DNS label.
  std::string name = "OvixCastReceiver@" + std::string(40, 'x') + "@0a1b2c3d4e5f";
  EXPECT_EQ(z.PublishService("refused", ReceiverServiceRecord::kType, name, 8190, {{"a", "1"}}), 3);
  EXPECT_EQ(LogCapture::instance().countAnyLevel("[   mDNS]: DNSServiceRegister returned (error = "), 1u);
  // Still stored, so the caller's repair is to remove and publish again.
  EXPECT_EQ(z.PublishService("refused", ReceiverServiceRecord::kType, name, 8190, {}), 1);
  EXPECT_EQ(z.ForceReAnnounceService("refused"), 2);
  EXPECT_FALSE(z.RemoveService("refused"));
}

// Another program's service holding our name, for as long as the test needs it (seconds).
struct Publisher {
  explicit Publisher(const std::string& name)
      : tool({"avahi-publish", "-s", name, "_ovixcast2._tcp", "9999", "peer=1"}, 120s) {}
  void stop() { tool.stop(); }
  tool_runner::ToolProcess tool;
};

TEST_F(AvahiTest, NameHeldByAnotherFailsUntilItIsFreeAgain) {
  CZeroconfMDNS z;
  ASSERT_TRUE(z.Start());
  ReceiverServiceRecord r = ReceiverServiceRecord::build(settings("Conflict"));
  Publisher peer(r.name);
  ASSERT_TRUE(peer.tool.running()) << peer.tool.wait().failure;
  ASSERT_TRUE(waitForService(
      kBrowseType, r.name, [](const BrowsedService& s) { return s.port == 9999; }, kDeadline));

  EXPECT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name, r.port,
                             r.txt),
            3);
  EXPECT_EQ(z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier), 2);

  // The repair a later tick makes: remove, publish again, and the record is ours once the name is free.
  peer.stop();
  ASSERT_TRUE(waitForServiceGone(kBrowseType, r.name, kDeadline));
  EXPECT_FALSE(z.RemoveService(ReceiverServiceRecord::kIdentifier));
  // The daemon may still hold the peer's departing record for a moment and refuse the name
  // once more; the driver's next tick repairs that the same way, so a few ticks are allowed.
  bool ours = false;
  for (int tick = 0; tick < 3 && !ours; ++tick) {
    if (tick > 0) z.RemoveService(ReceiverServiceRecord::kIdentifier);
    ASSERT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name,
                               r.port, r.txt),
              0);
    if (z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier) != 0) continue;
    ours = waitForService(
               kBrowseType, r.name, [](const BrowsedService& s) { return s.port == 8190; },
               std::chrono::seconds(5))
               .has_value();
  }
  EXPECT_TRUE(ours);
  EXPECT_TRUE(z.RemoveService(ReceiverServiceRecord::kIdentifier));
}

}  // namespace
