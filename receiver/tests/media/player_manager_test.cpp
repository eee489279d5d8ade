// The player registry: replacement order, failed creation, unknown ids, cursor narrowing,
// pushes of two threads while players come and go, and calls while a player starts.
#include "media/player_manager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "counting_renderer.h"
#include "loopback_http_server.h"
#include "media/player.h"
#include "media_test_util.h"
#include "receiver_test_env.h"

using namespace ovix_receivers::media;
using media_test::CountingRenderer;

namespace {

// The type stays at its default, which the tests see as 0 in the logged events and as
// kPlayerPushed in the queued slot.
PlayerParams video_params(uint32_t id) {
  PlayerParams params;
  params.id = id;
  params.av_sync_enabled = false;
  params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
  return params;
}

// Records both signals in one list, so their order shows.
struct SignalLog {
  // The slots have no receiver object, so they run directly on the emitting thread and stay
  // connected until the manager dies. They write through this, so the manager must emit nothing
  // once the log is gone; the tests that use it end with no player left.
  explicit SignalLog(PlayerManager& manager) {
    QObject::connect(&manager, &PlayerManager::sig_player_ui_created,
                     [this](uint32_t id, const QString& name, PlayerType type) {
                       events.push_back(QString("created %1 %2 %3").arg(id).arg(name).arg(type));
                     });
    QObject::connect(&manager, &PlayerManager::sig_player_ui_destroyed,
                     [this](uint32_t id) { events.push_back(QString("destroyed %1").arg(id)); });
  }
  QStringList events;
};

// Holds the next start of a player until released, so that another thread can act meanwhile;
// later starts go straight on.
class HeldStart {
 public:
  // The hook replaces the manager's start step but still ends in player.init(), so the player
  // really starts. It captures this, so no creation may run once the HeldStart is gone.
  explicit HeldStart(PlayerManager& manager) {
    manager.set_player_start([this](Player& player) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!entered_) {
        entered_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets wait_entered and release take it. A release that
        // came earlier is not lost, as released_ stays set.
        changed_.wait(lock, [this] { return released_; });
      }
      lock.unlock();
      return player.init();
    });
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

}  // namespace

// Creating a second player under an id in use closes the first. SignalLog shows the order across
// both signals, the spy the arguments of the created signal.
TEST(PlayerManager, ReplacementClosesOldPlayerBeforeCreatedSignal) {
  PlayerManager manager;
  SignalLog log(manager);
  QSignalSpy created(&manager, &PlayerManager::sig_player_ui_created);
  ASSERT_TRUE(created.isValid());
  ASSERT_TRUE(manager.create_player(video_params(5), "phone"));
  ASSERT_TRUE(manager.create_player(video_params(5), "tablet"));
  EXPECT_EQ(log.events, (QStringList{"created 5 phone 0", "destroyed 5", "created 5 tablet 0"}));
  EXPECT_EQ(created.count(), 2);
  EXPECT_EQ(created.at(1).at(1).toString(), "tablet");
  EXPECT_TRUE(manager.has_player(5));
  manager.destroy_player(5);
  EXPECT_FALSE(manager.has_player(5));
  EXPECT_EQ(log.events.last(), "destroyed 5");
}

// The receiver lives on this thread and the signal is emitted on another, so its arguments are
// copied into an event. That needs PlayerType to be known to Qt's meta-type system, which a direct
// connection would not show.
TEST(PlayerManager, QueuedSignalCarriesPlayerType) {
  PlayerManager manager;
  QObject receiver;
  std::atomic<int> received{0};
  QObject::connect(
      &manager, &PlayerManager::sig_player_ui_created, &receiver,
      [&](uint32_t, const QString&, PlayerType type) {
        EXPECT_EQ(type, kPlayerPushed);
        ++received;
      },
      Qt::QueuedConnection);
  std::thread engine([&] { EXPECT_TRUE(manager.create_player(video_params(6), "pc")); });
  engine.join();
  // The slot runs when this thread handles events, so received is still 0 after the join.
  ASSERT_TRUE(receiver_test::run_until([&] { return received == 1; }));
  manager.clear_players();
}

TEST(PlayerManager, FailedInitEmitsNothingAndLeavesNoEntry) {
  PlayerManager manager;
  SignalLog log(manager);
  media_test::LogCapture logs;
  PlayerParams url;
  url.id = 9;
  url.type = kPlayerUrl;
  url.source = "file:///etc/hostname";
  EXPECT_FALSE(manager.create_player(std::move(url), "x"));
  EXPECT_TRUE(log.events.isEmpty());
  EXPECT_FALSE(manager.has_player(9));
  EXPECT_TRUE(logs.contains("[PlayerManager] [error] Player creation failed: id=9"));

  // A failed replacement still closes and reports the replaced player.
  ASSERT_TRUE(manager.create_player(video_params(9), "first"));
  PlayerParams bad;
  bad.id = 9;
  bad.type = kPlayerUrl;
  bad.source = "ftp://example/a.mp4";
  EXPECT_FALSE(manager.create_player(std::move(bad), "second"));
  // The failure at the top added nothing to this list. "second" has no created event, yet the
  // player it was to replace is reported destroyed, so the id ends up empty.
  EXPECT_EQ(log.events, (QStringList{"created 9 first 0", "destroyed 9"}));
  EXPECT_FALSE(manager.has_player(9));
}

TEST(PlayerManager, UnknownIdsAreIgnored) {
  PlayerManager manager;
  SignalLog log(manager);
  media_test::LogCapture logs;
  manager.destroy_player(77);
  const uint8_t byte = 0;
  EXPECT_EQ(manager.push_video_data(77, &byte, 1, 0), 0);
  EXPECT_EQ(manager.query_value(77), 0);
  EXPECT_FALSE(manager.set_renderer(77, nullptr));
  manager.set_cursor_position(77, 1, 1);
  manager.forward_session_notice(77);
  manager.forward_session_notice(77, int64_t{5}, 1);
  EXPECT_TRUE(log.events.isEmpty());
  // Checked before clear_players, which logs a line even with no player to clear.
  EXPECT_TRUE(logs.lines().isEmpty());
  manager.clear_players();
  EXPECT_TRUE(logs.contains("clear_players"));
  EXPECT_TRUE(log.events.isEmpty());
}

TEST(PlayerManager, CursorPositionIsNarrowedTo16Bits) {
  PlayerManager manager;
  ASSERT_TRUE(manager.create_player(video_params(3), "s"));
  CountingRenderer renderer;
  ASSERT_TRUE(manager.set_renderer(3, &renderer));
  manager.set_cursor_position(3, 70000, 12);
  ASSERT_EQ(renderer.positions.size(), 1u);
  // 70000 does not fit into 16 bits and keeps its low ones: 70000 - 65536 = 4464.
  EXPECT_EQ(renderer.positions[0].first, 4464);
  EXPECT_EQ(renderer.positions[0].second, 12);
  // The renderer is declared after the manager and so is destroyed first; it has to be detached
  // before that.
  EXPECT_TRUE(manager.set_renderer(3, nullptr));
  manager.destroy_player(3);
}

TEST(PlayerManager, PushesFromTwoThreadsWhilePlayersComeAndGo) {
  PlayerManager manager;
  std::atomic<bool> done{false};
  // 200 bytes are 50 whole samples of 16-bit stereo, so their length is no reason to refuse an
  // audio push.
  const std::vector<uint8_t> bytes(200, 0x11);
  auto pusher = [&](bool video) {
    while (!done) {
      // Both ids are pushed to whether or not they have a player at that moment. The results are
      // ignored because they depend on timing.
      for (uint32_t id = 1; id <= 2; ++id) {
        if (video) {
          manager.push_video_data(id, bytes.data(), bytes.size(), 0);
        } else {
          manager.push_audio_data(id, bytes.data(), bytes.size(), 0);
        }
      }
    }
  };
  std::thread a(pusher, false);
  std::thread b(pusher, true);
  for (int round = 0; round < 6; ++round) {
    // The ids go 1, 2, 1, 2, 1, 2, and rounds 2 and 5 then destroy player 1. So rounds 2, 3 and 5
    // replace a living player, and round 4 creates player 1 anew.
    PlayerParams params = video_params(1 + round % 2);
    params.audio_format.sample_format = {kOwnS16, kFormatKindOwn};
    params.audio_format.sample_rate = 48000;
    params.audio_format.channels = 2;
    ASSERT_TRUE(manager.create_player(std::move(params), "s"));
    if (round % 3 == 2) manager.destroy_player(1);
  }
  done = true;
  a.join();
  b.join();
  manager.clear_players();
  EXPECT_FALSE(manager.has_player(1));
  EXPECT_FALSE(manager.has_player(2));
}

// A player that takes long to start (its URL source goes silent in the middle of the
// header) must not hold up the GUI thread attaching a view to another player.
TEST(PlayerManager, SetRendererDoesNotWaitForStartingPlayer) {
  PlayerManager manager;
  ASSERT_TRUE(manager.create_player(video_params(21), "pc"));
  // Held by pointer so that the test can hang up in the middle by destroying the server.
  auto server = std::make_unique<media_test::LoopbackHttpServer>(std::vector<char>(4096, 0), 16);
  PlayerParams url;
  url.id = 22;
  url.type = kPlayerUrl;
  url.source = server->url();
  std::thread engine([&] { manager.create_player(std::move(url), "tv"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The first request shows that player 22 has reached its source, so its start is under way on
  // the engine thread.
  while (server->requests() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(server->requests(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // inside the demuxer's open
  CountingRenderer renderer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(manager.set_renderer(21, &renderer));
  // Waiting for the start would last until the source hangs up below; the bound only has to
  // stay clear of a loaded machine's scheduling.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  server.reset();  // the source hangs up: the start ends
  engine.join();
  EXPECT_TRUE(manager.set_renderer(21, nullptr));
  manager.clear_players();
}

// The engine's thread creates a player while another thread calls in; the listener gets the
// signals queued on this thread, as the program's windows do.
TEST(PlayerManager, CallsWhileAPlayerStarts) {
  enum class Act { SecondCreation, Destruction, Clearing };
  const struct {
    const char* what;
    bool replaces;  // a player of the id is there before
    Act act;
    bool created;  // what the held creation returns
    // A start that is called off is still announced as created and then as destroyed, so the
    // listener gets the two as a pair.
    QStringList events;
  } cases[] = {
      {"second creation", false, Act::SecondCreation, true, {"created 30 held 0"}},
      {"destruction", false, Act::Destruction, false, {"created 30 held 0", "destroyed 30"}},
      {"destruction of a replacement",
       true,
       Act::Destruction,
       false,
       {"created 30 old 0", "destroyed 30", "created 30 held 0", "destroyed 30"}},
      {"clearing", false, Act::Clearing, false, {"created 30 held 0", "destroyed 30"}},
  };
  for (const auto& c : cases) {
    PlayerManager manager;
    QObject listener;
    QStringList events;
    QObject::connect(
        &manager, &PlayerManager::sig_player_ui_created, &listener,
        [&](uint32_t id, const QString& name, PlayerType type) {
          events.push_back(QString("created %1 %2 %3").arg(id).arg(name).arg(type));
        },
        Qt::QueuedConnection);
    QObject::connect(
        &manager, &PlayerManager::sig_player_ui_destroyed, &listener,
        [&](uint32_t id) { events.push_back(QString("destroyed %1").arg(id)); }, Qt::QueuedConnection);
    media_test::LogCapture logs;
    if (c.replaces) {
      ASSERT_TRUE(manager.create_player(video_params(30), "old")) << c.what;
    }
    // Installed after "old" was created; otherwise that start would be held on this thread, with
    // nobody to release it.
    HeldStart held(manager);
    // Starts as the opposite of the expected result, so the check below fails if the thread stores
    // nothing.
    bool created = !c.created;
    std::thread engine([&] { created = manager.create_player(video_params(30), "held"); });
    ASSERT_TRUE(held.wait_entered()) << c.what;
    switch (c.act) {
      case Act::SecondCreation:
        EXPECT_FALSE(manager.create_player(video_params(30), "second")) << c.what;
        EXPECT_EQ(logs.count("Player creation refused, another one is starting: id=30"), 1) << c.what;
        break;
      case Act::Destruction:
        manager.destroy_player(30);
        break;
      case Act::Clearing:
        manager.clear_players();
        break;
    }
    // A player must not count as present before its start has ended, and a replaced one is already
    // gone by now, so this holds in each case.
    EXPECT_FALSE(manager.has_player(30)) << c.what;
    held.release();
    engine.join();
    EXPECT_EQ(created, c.created) << c.what;
    EXPECT_EQ(manager.has_player(30), c.created) << c.what;
    // Every signal was posted before the creation returned.
    EXPECT_TRUE(receiver_test::run_until([&] { return events.size() >= c.events.size(); })) << c.what;
    // run_until stops at the expected number of signals; handling events once more lets a surplus
    // one show in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.join(", ").toStdString(), c.events.join(", ").toStdString()) << c.what;
    manager.clear_players();
  }
}

// A destruction while the created signal is still going out (here from a slot called by it)
// reaches listeners after that signal.
TEST(PlayerManager, DestructionDuringTheCreatedSignalFollowsIt) {
  PlayerManager manager;
  // Connected first, so this slot destroys the player before the created signal is posted to the
  // listener. If destroy_player sent its signal at once, the listener would get "destroyed 31"
  // first; it has to be held back until the created signal has gone out.
  QObject::connect(
      &manager, &PlayerManager::sig_player_ui_created, &manager,
      [&](uint32_t id) { manager.destroy_player(id); }, Qt::DirectConnection);
  QObject listener;
  QStringList events;
  QObject::connect(
      &manager, &PlayerManager::sig_player_ui_created, &listener,
      [&](uint32_t id) { events.push_back(QString("created %1").arg(id)); }, Qt::QueuedConnection);
  QObject::connect(
      &manager, &PlayerManager::sig_player_ui_destroyed, &listener,
      [&](uint32_t id) { events.push_back(QString("destroyed %1").arg(id)); }, Qt::QueuedConnection);
  // The player is gone by the time the creation returns, and the result says so.
  EXPECT_FALSE(manager.create_player(video_params(31), "s"));
  EXPECT_FALSE(manager.has_player(31));
  EXPECT_TRUE(receiver_test::run_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events.join(", ").toStdString(), "created 31, destroyed 31");
}
