// The registry's bookkeeping and the responder start, without a network.
#include "zeroconf/zeroconf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "zeroconf/zeroconf_mdns.h"

namespace {

using namespace std::chrono_literals;

// Tests two layers without a network. The registry tests go through the public calls of CZeroconf
// and compare the list of hooks that reached a recording subclass, so a call that was held back
// shows as clearly as one that was made. The start tests give CZeroconfMDNS a fake responder and
// check how often it is started and stopped, what is logged and what callers get back. Hooks run
// only between a successful Start() and Stop(), while the table of identifiers is kept before a
// start too.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

// Records what the registry asks of its implementation.
class RecordingZeroconf : public CZeroconf {
 public:
  // Hook calls in order, with their arguments, so tests can compare the whole history or just the
  // last entry.
  std::vector<std::string> calls;
  int32_t publishResult = 0;
  int32_t reAnnounceResult = 0;
  bool removeResult = true;
  bool daemonRunning = true;

 protected:
  int32_t doPublishService(const std::string& identifier, const std::string& type, const std::string& name,
                           int32_t port, const ZeroconfTxtList& txt) override {
    std::string entry = "publish " + identifier + " " + type + " " + name + " " + std::to_string(port);
    for (const auto& kv : txt) entry += " " + kv.first + "=" + kv.second;
    calls.push_back(entry);
    return publishResult;
  }
  int32_t doForceReAnnounceService(const std::string& identifier) override {
    calls.push_back("reannounce " + identifier);
    return reAnnounceResult;
  }
  bool doRemoveService(const std::string& identifier) override {
    calls.push_back("remove " + identifier);
    return removeResult;
  }
  void doStop() override { calls.push_back("stop"); }
  bool doStart() override {
    calls.push_back("start");
    return true;
  }
  // Leaves no entry in `calls`, so a refused Start() can be checked by an empty list.
  bool isDaemonRunning() override { return daemonRunning; }
};

// Unsorted and with "b" twice on purpose: a sorted or unique-key container would change the order
// or lose an entry, and the recorded string would differ.
const ZeroconfTxtList kTxt = {{"b", "2"}, {"a", "1"}, {"b", "3"}};

TEST(ZeroconfRegistry, PublishedWhenStartedWithTxtInCallerOrder) {
  RecordingZeroconf z;
  ASSERT_TRUE(z.Start());
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 8190, kTxt), 0);
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start", "publish id _t._tcp. name 8190 b=2 a=1 b=3"}));
}

TEST(ZeroconfRegistry, DuplicateIdentifierReturnsOneAndKeepsTheFirstEntry) {
  RecordingZeroconf z;
  z.Start();
  ASSERT_EQ(z.PublishService("id", "_t._tcp.", "first", 1, {}), 0);
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "second", 2, {}), 1);
  // The second call was turned away by the table, so no hook saw "second".
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start", "publish id _t._tcp. first 1"}));
  // A changed record needs a removal first.
  EXPECT_TRUE(z.RemoveService("id"));
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "second", 2, {}), 0);
  EXPECT_EQ(z.calls.back(), "publish id _t._tcp. second 2");
}

TEST(ZeroconfRegistry, PublishBeforeStartIsStoredButNeverAnnounced) {
  RecordingZeroconf z;
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 1, {}), 0);
  // The identifier is stored, yet the answer is 2 because the registry has not been started.
  EXPECT_EQ(z.ForceReAnnounceService("id"), 2);
  EXPECT_TRUE(z.calls.empty());
  ASSERT_TRUE(z.Start());
  // Start() does not announce entries stored earlier. The publish below then answers 1, so such an
  // entry must be removed and published again to reach the network.
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start"}));
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 1, {}), 1);
}

TEST(ZeroconfRegistry, ReAnnounceAndRemoveOfUnknownIdentifiers) {
  RecordingZeroconf z;
  z.Start();
  EXPECT_EQ(z.ForceReAnnounceService("missing"), 2);
  EXPECT_FALSE(z.RemoveService("missing"));
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start"}));
}

TEST(ZeroconfRegistry, ReAnnounceAndRemovePassTheImplementationsResult) {
  RecordingZeroconf z;
  z.Start();
  z.PublishService("id", "_t._tcp.", "name", 1, {});
  // The registry uses 2 for its own refusals as well, so the result alone does not tell who
  // answered; the last entry in `calls` does.
  z.reAnnounceResult = 2;
  EXPECT_EQ(z.ForceReAnnounceService("id"), 2);
  z.removeResult = false;
  EXPECT_FALSE(z.RemoveService("id"));
  EXPECT_EQ(z.calls.back(), "remove id");
  // Gone from the table whatever the implementation said.
  EXPECT_EQ(z.ForceReAnnounceService("id"), 2);
  // Still the removal: no "reannounce id" was added, so this time the 2 came from the registry.
  EXPECT_EQ(z.calls.back(), "remove id");
}

TEST(ZeroconfRegistry, RemoveBeforeStartTouchesNoNetwork) {
  RecordingZeroconf z;
  z.PublishService("id", "_t._tcp.", "name", 1, {});
  // True for dropping the stored entry, though no hook ran.
  EXPECT_TRUE(z.RemoveService("id"));
  EXPECT_TRUE(z.calls.empty());
}

TEST(ZeroconfRegistry, FailedAnnouncementIsLoggedAndStaysStored) {
  LogCapture::instance().clear();
  RecordingZeroconf z;
  z.Start();
  z.publishResult = 3;
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 1, {}), 3);
  EXPECT_EQ(LogCapture::instance().count(LOG_WARN, "PublishService id ret:3"), 1u);
  // The failed entry still occupies its identifier, so publishing again without a removal is a
  // duplicate.
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 1, {}), 1);
  z.reAnnounceResult = 2;
  EXPECT_EQ(z.ForceReAnnounceService("id"), 2);
  // Shows that the 2 came from the implementation, since the entry is still in the table.
  EXPECT_EQ(z.calls.back(), "reannounce id");
}

TEST(ZeroconfRegistry, StartRunsOnceAndNotWithoutDaemon) {
  RecordingZeroconf z;
  z.daemonRunning = false;
  EXPECT_FALSE(z.Start());
  // The daemon check comes before doStart(), and a refused start can be tried again later.
  EXPECT_TRUE(z.calls.empty());
  z.daemonRunning = true;
  EXPECT_TRUE(z.Start());
  // A repeated start reports success without a second doStart(); the repeated Stop() below is
  // absorbed in the same way.
  EXPECT_TRUE(z.Start());
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start"}));
  z.Stop();
  z.Stop();
  EXPECT_EQ(z.calls, (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(z.ForceReAnnounceService("id"), 2);
}

// A responder start that answers after a while, on the starter's thread.
struct FakeResponder {
  // Atomic because the calls run on the starter's thread while the test reads the counters.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int32_t> result{0};
  std::chrono::milliseconds delay{30};

  // The returned call keeps a pointer to this object, so tests declare the responder before the
  // CZeroconfMDNS that uses it, which makes it the last to be destroyed.
  MdnsDaemonStarter::Call start() {
    return [this] {
      ++starts;
      std::this_thread::sleep_for(delay);
      return result.load();
    };
  }
  MdnsDaemonStarter::Call stop() {
    return [this] {
      ++stops;
      return 0;
    };
  }
};

TEST(ZeroconfMdnsStart, ResultIsReadOnceTheStartHasReturned) {
  struct Case {
    int32_t result;
    uint32_t level;
    const char* line;
  };
  const Case cases[] = {
      {0, LOG_INFO, "[   mDNS] start MDNS daemon err:0"},
      {-26, LOG_ERROR, "[   mDNS] start MDNS daemon err:-26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    LogCapture::instance().clear();
    FakeResponder responder;
    responder.result = c.result;
    CZeroconfMDNS z(responder.start(), responder.stop());
    // True for -26 as well: a failed responder start shows in the log, not in this result.
    EXPECT_TRUE(z.Start());
    EXPECT_EQ(responder.starts, 1);
    // Checked without waiting, so Start() must have sat out the 30 ms delay and logged the result
    // before it returned.
    EXPECT_EQ(LogCapture::instance().count(c.level, c.line), 1u);
    // Matches the shared part of both lines, so a success logged at error level would be caught
    // too.
    EXPECT_EQ(LogCapture::instance().count(LOG_ERROR, "start MDNS daemon"), c.result != 0 ? 1u : 0u);
  }
}

TEST(ZeroconfMdnsStart, ResponderThatCannotStartIsRetriedByEachPublicationAndReAnnouncement) {
  LogCapture::instance().clear();
  FakeResponder responder;
  responder.result = -26;
  responder.delay = 1ms;
  CZeroconfMDNS z(responder.start(), responder.stop());
  z.Start();
  EXPECT_EQ(z.PublishService("id", "_t._tcp.", "name", 8190, {}), 4);
  // One start from Start() and one from the publication; the re-announcement below makes it three.
  EXPECT_EQ(responder.starts, 2);
  EXPECT_EQ(
      LogCapture::instance().count(
          LOG_ERROR, "[   mDNS] doPublishService failed identifier: id type: _t._tcp. name:name port:8190"),
      1u);
  // Stored all the same; a re-announcement only tries the start again.
  EXPECT_EQ(z.ForceReAnnounceService("id"), 0);
  EXPECT_EQ(responder.starts, 3);
  // False because nothing was ever registered with a responder, even though the entry was stored.
  EXPECT_FALSE(z.RemoveService("id"));
}

TEST(ZeroconfMdnsStart, NoResponderStartWhenTheDaemonIsStartedElsewhere) {
  FakeResponder responder;
  CZeroconfMDNS z(responder.start(), responder.stop());
  // Set before Start(), which would otherwise call the responder.
  z.setStartDaemon(false);
  EXPECT_TRUE(z.Start());
  z.Stop();
  EXPECT_EQ(responder.starts, 0);
  // A responder this object did not start is not stopped by it either.
  EXPECT_EQ(responder.stops, 0);
}

TEST(ZeroconfMdnsStart, StopWaitsForTheStartThenStopsTheResponder) {
  FakeResponder responder;
  CZeroconfMDNS z(responder.start(), responder.stop());
  z.Start();
  z.Stop();
  EXPECT_EQ(responder.starts, 1);
  // One stop for the one start, made by the time Stop() returns.
  EXPECT_EQ(responder.stops, 1);
}

}  // namespace
