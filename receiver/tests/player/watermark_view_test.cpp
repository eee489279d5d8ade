// The watermark: its setting parser, its lines and its redraw when the settings change.
#include "ui/player/watermark_view.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>
#include <climits>

#include "config/config_manager.h"

namespace {

using namespace ovix_receivers::ui::player;
using ovix_receivers::config::ConfigManager;
using ovix_receivers::config::ReceiverSettings;

// Checks the watermark from its plain functions up to the widget: first number parsing, then line
// composition, then a WatermarkView on a parent widget whose pixmap is read back pixel by pixel.
// The widget tests share the process-wide ConfigManager, so the fixture installs default settings
// before each test and puts the saved ones back afterwards. Settings edits go through change(),
// and the view is inspected right after it without an event loop run, so the redraw must happen
// within setReceiverSettings().
TEST(ParseSettingInt, FirstNumberClampedElseTheDefault) {
  struct Case {
    const char* text;
    int fallback, minimum, maximum, expected;
  };
  // Out-of-range numbers go to the nearest bound: 200 becomes 96, 2 becomes 6. Text without a
  // usable number takes the fallback instead, so "99999999999" gives 72 and not the maximum 4096.
  // In "- 5" the minus does not touch the digit and is dropped; read as -5 it would clamp to 0.
  const Case cases[] = {
      {"72 px", 72, 0, 4096, 72},
      {"25%", 25, 0, 100, 25},
      {"-28", -28, -360, 360, -28},
      {"200 px", 14, 6, 96, 96},
      {"2", 14, 6, 96, 6},
      {"-400", -28, -360, 360, -360},
      {"", 14, 6, 96, 14},
      {"px", 14, 6, 96, 14},
      {"99999999999", 72, 0, 4096, 72},  // too large for an int
      {"size 12 or 20", 14, 6, 96, 12},
      {"- 5", 14, 0, 96, 5},
      {"0%", 25, 0, 100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_setting_int(QString::fromUtf8(c.text), c.fallback, c.minimum, c.maximum), c.expected)
        << '"' << c.text << '"';
  }
}

TEST(WatermarkText, LinesInOrderWhenSwitchedOn) {
  // One-digit hour, minute and second, so the expected 09:05:07 also proves the zero padding.
  const QDateTime time(QDate(2026, 12, 26), QTime(9, 5, 7));
  ReceiverSettings s;  // defaults: time and sender name
  EXPECT_EQ(watermark_text(s, time, "Pixel 9", " Room 3 "), "2026-12-26 09:05:07\nPixel 9");

  s.watermark_include_receiver_name = true;
  s.watermark_include_custom_text = true;
  s.watermark_custom_text = "  confidential  ";
  EXPECT_EQ(watermark_text(s, time, "Pixel 9", " Room 3 "),
            "2026-12-26 09:05:07\nPixel 9\nRoom 3\nconfidential");

  // Empty parts are left out; an invalid time too.
  EXPECT_EQ(watermark_text(s, QDateTime(), "", "  "), "confidential");
  // A custom text of spaces counts as empty, and with no other part left the result is an empty
  // string, not bare line breaks.
  s.watermark_custom_text = "   ";
  EXPECT_EQ(watermark_text(s, QDateTime(), "", "  "), "");

  // All four parts are off here while the watermark itself is still enabled; the next case is the
  // reverse, default parts under a disabled watermark.
  s.watermark_include_cast_time = s.watermark_include_sender_name = s.watermark_include_receiver_name =
      s.watermark_include_custom_text = false;
  EXPECT_EQ(watermark_text(s, time, "Pixel 9", "Room 3"), "");
  ReceiverSettings off;
  off.watermark_enabled = false;
  EXPECT_EQ(watermark_text(off, time, "Pixel 9", "Room 3"), "");
}

class WatermarkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ConfigManager::instance().receiverSettings();
    ConfigManager::instance().setReceiverSettings(ReceiverSettings());
    parent_.resize(400, 300);
  }
  void TearDown() override { ConfigManager::instance().setReceiverSettings(saved_); }

  // Edits a copy of the current settings, so values from earlier calls in the same test stay in
  // force. The plain function pointer accepts only lambdas without captures.
  static void change(void (*edit)(ReceiverSettings&)) {
    ReceiverSettings s = ConfigManager::instance().receiverSettings();
    edit(s);
    ConfigManager::instance().setReceiverSettings(s);
  }
  // The largest alpha and the number of painted pixels of the watermark's pixmap.
  static std::pair<int, int> ink(const QLabel& label) {
    const QImage image = label.pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    int alpha = 0, painted = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const int a = qAlpha(image.pixel(x, y));
        alpha = std::max(alpha, a);
        // The comparison adds 0 or 1, so faint antialiased edge pixels count as painted too. A
        // null pixmap has no rows and gives {0, 0}.
        painted += a > 0;
      }
    }
    return {alpha, painted};
  }

  ReceiverSettings saved_;
  // Outlives the view, which each test keeps on its stack; the view is destroyed first and leaves
  // its parent's child list, so it is not deleted twice.
  QWidget parent_;
};

TEST_F(WatermarkViewTest, DefaultsTileTheTimeAndTrimmedSenderAcrossTheParent) {
  WatermarkView view("  Pixel 9 ", &parent_);
  EXPECT_EQ(view.sender_name(), "Pixel 9");
  EXPECT_EQ(view.geometry(), QRect(0, 0, 400, 300));
  EXPECT_EQ(view.watermark_text(), view.cast_time().toString("yyyy-MM-dd HH:mm:ss") + "\nPixel 9");
  EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
  // isHidden() tells the view's own state, so it can be false while the parent is not shown yet;
  // isVisible() would be false here.
  EXPECT_FALSE(view.isHidden());
  // 25 % of 255 is 63.75, hence the 64 below with a tolerance of 2.
  const auto [alpha, painted] = ink(view);
  EXPECT_EQ(view.pixmap(Qt::ReturnByValue).size(), QSize(400, 300));
  // White at 25 %, tiled over much of the view.
  EXPECT_NEAR(alpha, 64, 2);
  EXPECT_GT(painted, 400 * 300 / 50);

  // A shown parent's resize reaches the view at once.
  parent_.show();
  parent_.resize(600, 200);
  EXPECT_EQ(view.geometry(), QRect(0, 0, 600, 200));
  EXPECT_EQ(view.pixmap(Qt::ReturnByValue).size(), QSize(600, 200));
}

TEST_F(WatermarkViewTest, SettingsChangesRedrawAtOnceAndKeepTheCastTime) {
  WatermarkView view("Pixel 9", &parent_);
  const QDateTime started = view.cast_time();
  // The cache key identifies the pixmap's contents, so a different key proves a redraw without
  // comparing pixels.
  const qint64 first = view.pixmap(Qt::ReturnByValue).cacheKey();

  change([](ReceiverSettings& s) {
    s.watermark_opacity = "100";
    s.watermark_text_color = "#FF0000";
  });
  EXPECT_NE(view.pixmap(Qt::ReturnByValue).cacheKey(), first);
  EXPECT_EQ(ink(view).first, 255);
  const QImage opaque = view.pixmap(Qt::ReturnByValue).toImage();
  bool red = false;
  for (int y = 0; y < opaque.height() && !red; ++y)
    for (int x = 0; x < opaque.width() && !red; ++x) red = opaque.pixel(x, y) == qRgba(255, 0, 0, 255);
  EXPECT_TRUE(red);

  // No colour name: white; 0 % is drawn but invisible.
  change([](ReceiverSettings& s) {
    // Four hex digits are not a form QColor knows.
    s.watermark_text_color = "#FFFF";
    s.watermark_opacity = "0%";
  });
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(ink(view).second, 0);
  change([](ReceiverSettings& s) {
    s.watermark_opacity = "100";
    s.watermark_text_color = "whyte";
  });
  const QImage white = view.pixmap(Qt::ReturnByValue).toImage();
  // `any` keeps the check from passing on a picture without opaque pixels, where only_white would
  // stay true.
  bool only_white = true, any = false;
  for (int y = 0; y < white.height(); ++y)
    for (int x = 0; x < white.width(); ++x) {
      const QRgb p = white.pixel(x, y);
      // Half-transparent edge pixels are skipped, as their colour can be off by rounding.
      if (qAlpha(p) == 255) {
        any = true;
        only_white = only_white && qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
      }
    }
  EXPECT_TRUE(any);
  EXPECT_TRUE(only_white);

  change([](ReceiverSettings& s) { s.watermark_enabled = false; });
  EXPECT_TRUE(view.isHidden());
  EXPECT_TRUE(view.pixmap(Qt::ReturnByValue).isNull());
  change([](ReceiverSettings& s) {
    s.watermark_enabled = true;
    s.watermark_include_cast_time = false;
    s.watermark_include_sender_name = false;
  });
  // Enabled again but without a line to draw, the view stays hidden.
  EXPECT_TRUE(view.isHidden());
  change([](ReceiverSettings& s) { s.watermark_include_cast_time = true; });
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(view.cast_time(), started);
  EXPECT_EQ(view.watermark_text(), started.toString("yyyy-MM-dd HH:mm:ss"));
}

TEST_F(WatermarkViewTest, UprightAndTiltedTilesDiffer) {
  WatermarkView view("Pixel 9", &parent_);
  change([](ReceiverSettings& s) {
    s.watermark_rotation = "0";
    s.watermark_opacity = "100";
  });
  const QImage upright = view.pixmap(Qt::ReturnByValue).toImage();
  // A full turn must give the very same picture as no turn. Text and size are unchanged, so only
  // the rotation could make a difference.
  change([](ReceiverSettings& s) { s.watermark_rotation = "360"; });
  EXPECT_EQ(view.pixmap(Qt::ReturnByValue).toImage(), upright);
  change([](ReceiverSettings& s) { s.watermark_rotation = "-400"; });  // clamped to -360: upright
  EXPECT_EQ(view.pixmap(Qt::ReturnByValue).toImage(), upright);
  change([](ReceiverSettings& s) { s.watermark_rotation = "-28"; });
  EXPECT_NE(view.pixmap(Qt::ReturnByValue).toImage(), upright);
}

}  // namespace
