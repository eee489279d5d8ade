// The player grid with the real player manager and players, on the X display.
#include "ui/player/player_grid_widget.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "media/player_manager.h"
#include "player_test_support.h"
#include "ui/player/player_view_widget.h"
#include "ui/player/video_render_widget.h"
#include "ui/player/watermark_view.h"

namespace {

using namespace ovix_receivers::media;
using namespace ovix_receivers::ui::player;

PlayerParams video_params(uint32_t id) {
  PlayerParams params;
  params.id = id;
  params.av_sync_enabled = false;
  params.video_codec.codec = {kOwnCodecH264, kFormatKindOwn};
  return params;
}

// The grid works on a real manager here. Tests that go through players_ have to run the event loop
// before they look at the grid, while those that call the grid's slots directly see the result at
// once.
class PlayerGridTest : public ::testing::Test {
 protected:
  // Players go while the grid and the spy still exist, and the events this leaves behind are
  // handled before the members are destroyed.
  void TearDown() override {
    players_.clear_players();
    QCoreApplication::processEvents();
  }
  // False means either that the manager refused the player or that no view appeared within 3 s.
  bool created(uint32_t id, const QString& name) {
    if (!players_.create_player(video_params(id), name)) return false;
    return player_test::run_until([&] { return grid_.view(id) != nullptr; }, 3000);
  }

  // The order of these members matters: the grid holds a pointer to the manager and the spy
  // watches the grid, so destruction in reverse order takes the spy first and the manager last.
  PlayerManager players_;
  PlayerGridWidget grid_{&players_};
  QSignalSpy front_{&grid_, &PlayerGridWidget::sig_window_brought_to_front};
};

TEST_F(PlayerGridTest, CreatedPlayerGetsAnAttachedViewAndTheWindowCoversTheScreen) {
  EXPECT_FALSE(grid_.isVisible());
  EXPECT_TRUE(grid_.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_TRUE(created(7, "Pixel 9"));
  PlayerViewWidget* view = grid_.view(7);
  EXPECT_TRUE(view->attached());
  ASSERT_NE(view->render_widget(), nullptr);
  ASSERT_NE(view->watermark(), nullptr);
  EXPECT_EQ(view->watermark()->parentWidget(), view->render_widget());
  EXPECT_EQ(view->watermark()->sender_name(), "Pixel 9");
  EXPECT_TRUE(grid_.isVisible());
  EXPECT_EQ(grid_.geometry(), QGuiApplication::primaryScreen()->geometry());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
  // The view gets its final size from layout work in the event loop, so it is polled for.
  EXPECT_TRUE(player_test::run_until([&] { return view->geometry().size() == grid_.size(); }, 2000));
  // The 0 ms and 200 ms front signals, and the one of the Show event.
  EXPECT_TRUE(player_test::run_until([&] { return front_.count() >= 3; }, 1500)) << front_.count();

  // A second signal for the same id keeps the first view.
  grid_.slot_player_created(7, "Other", kPlayerPushed);
  EXPECT_EQ(grid_.view(7), view);
  EXPECT_EQ(grid_.view_count(), 1);

  players_.destroy_player(7);
  EXPECT_TRUE(player_test::run_until([&] { return grid_.view(7) == nullptr; }, 2000));
  EXPECT_FALSE(grid_.isVisible());
  // An unknown id changes nothing.
  grid_.slot_player_destroyed(12345);
  EXPECT_FALSE(grid_.isVisible());
}

TEST_F(PlayerGridTest, AViewThatCannotAttachIsDiscardedAndTheWindowStaysHidden) {
  const int before = front_.count();
  grid_.slot_player_created(99, "gone", kPlayerPushed);  // no such player
  EXPECT_EQ(grid_.view(99), nullptr);
  EXPECT_EQ(grid_.view_count(), 0);
  // Lets a show or a front signal that is already queued arrive before the checks below.
  QCoreApplication::processEvents();
  EXPECT_FALSE(grid_.isVisible());
  EXPECT_EQ(front_.count(), before);
}

TEST_F(PlayerGridTest, AirplayKindWithoutVideoGetsAnEmptyBlackView) {
  // The manager has no player 3 either, yet this kind keeps its view, where kPlayerPushed with an
  // unknown id is discarded. The view counts as attached although it has no render widget.
  grid_.slot_player_created(3, "iPhone", kPlayerAirplayKind1);
  PlayerViewWidget* view = grid_.view(3);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->attached());
  EXPECT_EQ(view->render_widget(), nullptr);
  EXPECT_TRUE(grid_.isVisible());
  grid_.slot_player_destroyed(3);
  EXPECT_FALSE(grid_.isVisible());
}

TEST_F(PlayerGridTest, TwoColumnsInHashOrderAndHiddenWhenTheLastGoes) {
  ASSERT_TRUE(created(1, "one"));
  ASSERT_TRUE(created(2, "two"));
  // Hash order decides which id is on the left, so the wait asks only for one shared top row and
  // two different columns.
  ASSERT_TRUE(player_test::run_until(
      [&] {
        return grid_.view(1)->geometry().y() == 0 && grid_.view(2)->geometry().y() == 0 &&
               grid_.view(1)->x() != grid_.view(2)->x();
      },
      2000));
  // One pixel of tolerance covers an odd grid width.
  EXPECT_NEAR(grid_.view(1)->width(), grid_.width() / 2, 1);

  ASSERT_TRUE(created(3, "three"));
  // The third in hash order lands at row 1, column 0.
  ASSERT_TRUE(player_test::run_until(
      [&] {
        int top = 0, below_left = 0;
        // Counts positions instead of naming ids, since any of the three may be the last in hash
        // order: two views must touch the top and one must sit lower at x 0.
        for (uint32_t id : {1u, 2u, 3u}) {
          const QRect g = grid_.view(id)->geometry();
          top += g.y() == 0;
          below_left += g.y() > 0 && g.x() == 0;
        }
        return top == 2 && below_left == 1;
      },
      2000));

  players_.destroy_player(1);
  players_.destroy_player(2);
  EXPECT_TRUE(player_test::run_until([&] { return grid_.view_count() == 1; }, 2000));
  EXPECT_TRUE(grid_.isVisible());
  players_.destroy_player(3);
  EXPECT_TRUE(player_test::run_until([&] { return grid_.view_count() == 0; }, 2000));
  EXPECT_FALSE(grid_.isVisible());

  // The next cast brings the window back on its screen.
  ASSERT_TRUE(created(4, "four"));
  EXPECT_TRUE(grid_.isVisible());
  EXPECT_EQ(grid_.geometry(), QGuiApplication::primaryScreen()->geometry());
}

TEST_F(PlayerGridTest, BringToFrontLeavesTheFullScreenState) {
  grid_.showFullScreen();
  QCoreApplication::processEvents();
  // Called with no view in the grid: the window must drop the full-screen state and still cover
  // the screen by its geometry alone.
  grid_.bring_to_front();
  EXPECT_FALSE(grid_.windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(grid_.geometry(), QGuiApplication::primaryScreen()->geometry());
  EXPECT_TRUE(grid_.isVisible());
  // There is no view whose removal would hide the window, so the test does it.
  grid_.hide();
}

}  // namespace
