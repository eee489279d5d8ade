// The publisher and the responder starter when no avahi-daemon can be reached
// (the test runs with a system bus address where nothing listens).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "log_capture.h"
#include "ovix_mdns_responder.h"
#include "zeroconf/receiver_service_record.h"
#include "zeroconf/zeroconf_mdns.h"

namespace {

using namespace std::chrono_literals;

// Pins down the results callers get when no daemon can be reached. They depend on who starts it:
// if the publisher does, its failed start makes publication answer 4; if that is left to others,
// Start() succeeds and the registration itself fails with 3. Each test relies on the cleared log,
// as it counts exact lines.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

struct NoDaemonTest : ::testing::Test {
  void SetUp() override {
    const char* bus = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Stops the run if the bus address could lead to a real daemon, where the expected failures
    // would not occur.
    ASSERT_TRUE(bus && std::string(bus).find("nonexistent") != std::string::npos)
        << "run with DBUS_SYSTEM_BUS_ADDRESS pointing nowhere";
    LogCapture::instance().clear();
  }
};

TEST_F(NoDaemonTest, StarterReportsTheMissingDaemonAtOnce) {
  auto begin = std::chrono::steady_clock::now();
  EXPECT_NE(StartOvixBonjourService(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST_F(NoDaemonTest, PublicationFailsAsResponderNotRunning) {
  CZeroconfMDNS z;
  z.Start();
  // The text ends at the minus sign, so any negative error code matches.
  EXPECT_EQ(LogCapture::instance().count(LOG_ERROR, "[   mDNS] start MDNS daemon err:-"), 1u);
  ReceiverServiceRecord r = ReceiverServiceRecord::build(ReceiverServiceSettings{});
  EXPECT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name, r.port,
                             r.txt),
            4);
  // 0 does not mean the record is visible: after a failed responder start, a re-announcement only
  // tries that start again.
  EXPECT_EQ(z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier), 0);
}

TEST_F(NoDaemonTest, WithTheDaemonLeftToOthersRegistrationItselfFails) {
  CZeroconfMDNS z;
  z.setStartDaemon(false);
  ASSERT_TRUE(z.Start());
  ReceiverServiceRecord r = ReceiverServiceRecord::build(ReceiverServiceSettings{});
  EXPECT_EQ(z.PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType, r.name, r.port,
                             r.txt),
            3);
  EXPECT_EQ(
      LogCapture::instance().count(LOG_ERROR, "[   mDNS]: DNSServiceRegister returned (error = -65537)"), 1u);
  // Here 2 means there is no registration to update, and the removal below is false for the same
  // reason.
  EXPECT_EQ(z.ForceReAnnounceService(ReceiverServiceRecord::kIdentifier), 2);
  EXPECT_FALSE(z.RemoveService(ReceiverServiceRecord::kIdentifier));
}

}  // namespace
