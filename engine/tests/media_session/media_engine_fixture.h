/*
 * Runs a receiver engine inside the test process and records what its callbacks deliver, so a test
 * can act as the sender and then check what the application got. SetUp empties the shared record
 * g_seen before it starts the engine, and TearDown stops the engine. In between, a test logs a
 * sender in, negotiates a call whose ports land in the fixture, sends media to those ports and
 * polls g_seen through waitUntil. The callbacks and the test share g_seen, so access to it goes
 * through its lock.
 */
#pragma once
// A receiver engine started through InitOvixCast with a callback table that keeps every frame,
// for the media-session tests; the sender side comes from tests/support.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../transport/transport_test_support.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"
#include "sender_client/media_capture.h"
#include "sender_client/media_relay.h"
#include "sender_client/sender_client.h"
#include "support/engine_test_config.h"

namespace media_test {

using namespace std::chrono_literals;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;
using transport_test::PeerSocket;

// Fixed, so test runs on one machine can meet on it; a test that counts players should match them
// by sender name.
inline constexpr uint16_t kSignallingPort = 8190;

// What the application saw, with the media bytes.
struct Seen {
  // Not recursive: code that already holds it, a waitUntil predicate included, must not call a
  // helper that takes it.
  std::mutex lock;
  std::vector<int32_t> opened;
  std::vector<int32_t> closed;
  // Each opened player's sender name.
  std::map<int32_t, std::string> senderOf;
  // One entry per callback: the frame's bytes and its time in microseconds, so 30 fps video steps
  // by 33333 or 33334.
  std::vector<std::pair<std::string, uint64_t>> video;
  std::vector<std::pair<std::string, uint64_t>> audio;
  std::vector<std::pair<int, int>> cursor;
  // Each statistics tick: video, audio.
  std::vector<std::pair<OvixCastMediaStatistics, OvixCastMediaStatistics>> statistics;
  int cursorShapes = 0;
  int cursorHides = 0;
  bool acceptOpen = true;
};
// The callbacks capture nothing and reach the record through this global; inline makes it one
// object for all test files that include the header.
inline Seen g_seen;

inline OvixCastCallbacks recordingTable() {
  OvixCastCallbacks t{};
  t.onSessionOpen = [](int32_t id, const OvixCastSessionInfo* info) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    // Recorded before the answer is given, so a refused open is listed too.
    g_seen.opened.push_back(id);
    g_seen.senderOf[id] = info != nullptr ? info->senderName : "";
    return g_seen.acceptOpen;
  };
  t.onSessionClose = [](int32_t id) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.closed.push_back(id);
  };
  t.onVideoFrame = [](int32_t, const uint8_t* data, uint32_t length, uint64_t us) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.video.emplace_back(std::string(reinterpret_cast<const char*>(data), length), us);
  };
  t.onAudioFrame = [](int32_t, const uint8_t* data, uint32_t length, uint64_t us) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.audio.emplace_back(std::string(reinterpret_cast<const char*>(data), length), us);
  };
  t.onCursorPosition = [](int32_t, uint16_t x, uint16_t y) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.cursor.emplace_back(x, y);
  };
  t.onMediaStatistics = [](int32_t, const OvixCastMediaStatistics* video,
                           const OvixCastMediaStatistics* audio) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.statistics.emplace_back(*video, *audio);
  };
  t.onCursorShape = [](int32_t, const uint8_t*, uint32_t) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    ++g_seen.cursorShapes;
  };
  t.onCursorHide = [](int32_t) {
    std::lock_guard<std::mutex> g(g_seen.lock);
    ++g_seen.cursorHides;
  };
  return t;
}

// Most significant byte first: 1400 is 0x578 and becomes 00 00 05 78. The TCP tests put two such
// words, a channel and a length, before each RTP packet.
inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Tests run this twice, to a file and to RTP, and compare the NAL units, so both runs must encode
// alike. It gives 45 frames, 1.5 s, with a key frame at least every 15.
inline const char* kH264Source =
    "-f lavfi -i testsrc=size=640x360:rate=30 -frames:v 45 -pix_fmt yuv420p -c:v libx264 -threads 1 "
    "-preset ultrafast -tune zerolatency -g 15 -x264-params repeat-headers=1";

class MediaSessionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // Cleared before InitOvixCast, since callbacks may write from then on; acceptOpen goes back
      // to true or one test's refusal would carry into the next.
      std::lock_guard<std::mutex> g(g_seen.lock);
      g_seen.opened.clear();
      g_seen.closed.clear();
      g_seen.senderOf.clear();
      g_seen.video.clear();
      g_seen.audio.clear();
      g_seen.cursor.clear();
      g_seen.statistics.clear();
      g_seen.cursorShapes = g_seen.cursorHides = 0;
      g_seen.acceptOpen = true;
    }
    OvixCastContext::instance().setHangupWaitMs(1);
    cfg_ = test_support::engineTestConfig(4, 2, "Receiver");
    cfg_.callbacks = recordingTable();
    ASSERT_EQ(InitOvixCast(&cfg_), 0);
  }
  void TearDown() override { UninitOvixCast(); }

  std::unique_ptr<SenderClient> loggedIn() {
    return SenderClient::loggedIn(Transport::Udp, kSignallingPort, 150ms, 20ms);
  }

  // The predicate runs with g_seen.lock held, so it reads g_seen directly and must not lock it.
  // The lock is free during each sleep, which lets callbacks write. A last check follows the
  // deadline, and a timeout only returns false.
  template <class Pred>
  bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> g(g_seen.lock);
        if (pred()) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    std::lock_guard<std::mutex> g(g_seen.lock);
    return pred();
  }

  // Runs `work` once on the engine's thread and waits for it.
  template <class Work>
  void onEngineThread(Work work) {
    // Must not be called from the engine's own thread, which would wait for itself until the 5 s
    // limit. A failed check returns from this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    std::promise<void> done;
    cm::CMServerApp* app = CmContext::instance().app();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->ioThread().postEvent(new cm::FunctionEvent([&] {
      work();
      done.set_value();
    })),
              0);
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  }

  // Runs the 5 s liveness sweep once, on the engine's thread.
  void sweep() {
    // Called directly, twelve ticks take milliseconds instead of a minute.
    onEngineThread([] { MPAgent::instance()->checkMediaSessions(); });
  }

  std::optional<sender_client::Received> setUp(SenderClient& sender, const SetupParams& params) {
    auto answer = sender.setup(params);
    // A refused call leaves the ports of the previous one in place.
    if (answer && answer->intValue("error") == 0) {
      vport_ = static_cast<uint16_t>(answer->intValue("vport"));
      aport_ = static_cast<uint16_t>(answer->intValue("aport"));
      mport_ = static_cast<uint16_t>(answer->intValue("mport", 0));
    }
    return answer;
  }

  // A logged-in sender whose call with these parameters was admitted; its ports are in
  // vport_, aport_ and mport_.
  void startCall(const SetupParams& params, std::unique_ptr<SenderClient>* sender) {
    *sender = loggedIn();
    // The ASSERT macros need a void function, hence the sender comes back through the pointer.
    ASSERT_TRUE(*sender);
    auto answer = setUp(**sender, params);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  }

  // The video the application received so far, frames in order, and their times.
  std::string deliveredVideo(std::vector<uint64_t>* times = nullptr) {
    // Times are appended, not replaced. Frame boundaries vanish in the joined string, so callers
    // compare NAL units.
    std::string delivered;
    std::lock_guard<std::mutex> g(g_seen.lock);
    for (const auto& frame : g_seen.video) {
      delivered += frame.first;
      if (times != nullptr) times->push_back(frame.second);
    }
    return delivered;
  }

  // Hangs the call up; true once the application's player was closed.
  bool hangUpAndWaitClosed(SenderClient& sender) {
    sender.hangup(100ms);
    // Counts closes since SetUp: if an earlier call already closed, the count reaches 2 and this
    // returns false.
    return waitUntil([] { return g_seen.closed.size() == 1; });
  }

  OvixCastConfig cfg_;
  // Overwritten by each admitted call; copy them first to compare two calls.
  uint16_t vport_ = 0, aport_ = 0, mport_ = 0;
};

// True when nothing holds the UDP port: the session bound no socket there or gave it back.
inline bool udpPortFree(uint16_t port) {
  PeerSocket probe(SOCK_DGRAM);
  return probe.bindLoopback(port);
}

}  // namespace media_test
