// Window components under the application style sheet, on the offscreen platform.
#include "ui/components/window_components.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "ui/app_style_sheet.h"
#include "ui/components/brand_icon.h"
#include "ui/components/draggable_title_bar.h"
#include "ui/components/floating_receiver_icon.h"
#include "ui/components/qr_code_widget.h"
#include "ui/components/toggle_switch.h"
#include "ui/components/window_control_button.h"
#include "ui_test_support.h"

namespace {

using namespace ReceiverUi;

// The sheet belongs to the whole application, not to a widget. It is taken off again so that tests
// without this fixture see unstyled sizes and colours.
class StyledTest : public ::testing::Test {
 protected:
  void SetUp() override { qApp->setStyleSheet(QString::fromUtf8(kAppStyleSheet)); }
  void TearDown() override { qApp->setStyleSheet(QString()); }
};

// Sets the sheet itself instead of using the fixture, because the catcher has to be installed
// before the sheet is parsed. Showing a window also makes Qt apply the rules to real widgets, and
// removing the sheet while the catcher lives covers that step too.
TEST(AppStyleSheet, ParsesWithoutWarning) {
  ui_test::WarningCatcher catcher;
  qApp->setStyleSheet(QString::fromUtf8(kAppStyleSheet));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("本机 IP"));
  label->setObjectName(QStringLiteral("castAddress"));
  layout->addWidget(label);
  window.show();
  QApplication::processEvents();
  qApp->setStyleSheet(QString());
  EXPECT_TRUE(catcher.warnings().isEmpty()) << catcher.warnings().join('\n').toStdString();
}

// The sheet is already set when the buttons are made, yet they start at 36 by 36. Its 32 by 32
// takes effect only when they are polished, which happens on show.
TEST_F(StyledTest, PolishGivesWindowButtonsAndTileTheirSheetSizes) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  std::unique_ptr<WindowControlButton> minimise(make_window_control_button(0, QStringLiteral("最小化")));
  std::unique_ptr<WindowControlButton> close(make_window_control_button(1, QStringLiteral("关闭")));
  EXPECT_EQ(minimise->objectName(), QStringLiteral("titleButton"));
  EXPECT_EQ(close->objectName(), QStringLiteral("closeButton"));
  EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
  EXPECT_EQ(minimise->size(), QSize(36, 36));
  auto* tile = new QrCodeWidget(QStringLiteral("x"));
  // The layout makes the window the button's parent, and the window then deletes it. release()
  // gives up the pointer so that it is not deleted twice.
  layout->addWidget(minimise.release());
  layout->addWidget(close.release());
  layout->addWidget(tile);
  window.show();
  QApplication::processEvents();
  for (auto* button : window.findChildren<WindowControlButton*>()) {
    EXPECT_EQ(button->size(), QSize(32, 32)) << button->objectName().toStdString();
  }
  EXPECT_EQ(tile->size(), QSize(186, 186));
}

TEST_F(StyledTest, QrTileRoundTripsThePayload) {
  const QString payload = QStringLiteral("ovixcast://connect?ip1=10_0_0_7&pass");
  QrCodeWidget tile(payload);
  // The tile is never shown here, so it is polished by hand. This must come before minimumSize()
  // is read, as the 186 by 186 comes from the sheet.
  tile.ensurePolished();
  tile.resize(tile.minimumSize());
  ASSERT_EQ(tile.size(), QSize(186, 186));
  // The picture is read back by a separate decoder, so the whole payload, with its "?" and "&",
  // must survive the drawing.
  EXPECT_EQ(ui_test::decode_qr(&tile), payload);
}

TEST_F(StyledTest, QrTileDrawsNothingWithoutTextOrRoom) {
  QrCodeWidget tile;
  tile.ensurePolished();
  tile.resize(186, 186);
  EXPECT_TRUE(ui_test::decode_qr(&tile).isEmpty());
  tile.set_text(QStringLiteral("ovixcast://connect?ip1=10_0_0_7&pass"));
  // Shows that a code can be read at this size; without this step the empty results before and
  // after could just as well be failed decoding.
  EXPECT_FALSE(ui_test::decode_qr(&tile).isEmpty());
  tile.set_text(QString());
  EXPECT_TRUE(ui_test::decode_qr(&tile).isEmpty());
  // Longer than any QR code can hold: the encoder refuses and the tile stays empty.
  tile.set_text(QString(8000, QLatin1Char('x')));
  EXPECT_TRUE(ui_test::decode_qr(&tile).isEmpty());
}

TEST(ToggleSwitch, FlipsOnLeftClickOnly) {
  ToggleSwitch toggle(false);
  EXPECT_EQ(toggle.size(), QSize(54, 28));
  QList<bool> reported;
  QTest::mouseClick(&toggle, Qt::RightButton);
  EXPECT_FALSE(toggle.is_checked());
  // Without a callback the switch still flips.
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle.is_checked());
  // Set after the first flip, when the switch is already on. The list therefore starts with the
  // second left click, which reports false; the middle click adds nothing and the last left click
  // reports true.
  toggle.set_on_toggled([&reported](bool on) { reported.append(on); });
  QTest::mouseClick(&toggle, Qt::LeftButton);
  QTest::mouseClick(&toggle, Qt::MiddleButton);
  QTest::mouseClick(&toggle, Qt::LeftButton);
  // The extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(reported, (QList<bool>{false, true}));
  EXPECT_TRUE(toggle.is_checked());
}

TEST(DraggableTitleBar, LeftDragMovesTheWindow) {
  QWidget window;
  window.setGeometry(100, 100, 400, 300);
  auto* bar = new DraggableTitleBar(&window);
  bar->setGeometry(0, 0, 400, 40);
  window.show();
  QApplication::processEvents();
  // Read after the show, in case the platform placed the window elsewhere than asked.
  const QPoint start = window.pos();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), bar->mapToGlobal(QPoint(40, 30)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  // The press was at (10, 10) and the move went to (40, 30), so the window shifts by (30, 20). The
  // bar is its child and goes along.
  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  // After the release a move with the button held (a press elsewhere) drags nothing.
  QMouseEvent stray(QEvent::MouseMove, QPointF(90, 30), bar->mapToGlobal(QPoint(90, 30)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Were the drag still on, this would shift the window by a further (80, 20), the distance from
  // the old press point to (90, 30).
  QApplication::sendEvent(bar, &stray);
  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
}

TEST(DraggableTitleBar, PressAtTheScreenCornerStartsNoDrag) {
  QWidget window;
  window.setGeometry(0, 0, 400, 300);
  auto* bar = new DraggableTitleBar(&window);
  bar->setGeometry(0, 0, 400, 40);
  window.show();
  QApplication::processEvents();
  const QPoint start = window.pos();
  // Built by hand so that the global position is exactly (0, 0). The bar must not take a press
  // there as the start of a drag; otherwise the move below would shift the window by (50, 20).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(50, 20), QPointF(50, 20), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  EXPECT_EQ(window.pos(), start);
}

TEST(WindowComponents, BrandHeaderHasSubtitleOnlyWhenGiven) {
  std::unique_ptr<QWidget> plain(build_brand_header(QStringLiteral("Title"), QString()));
  EXPECT_EQ(plain->findChild<QLabel*>(QStringLiteral("brandTitle"))->text(), QStringLiteral("Title"));
  EXPECT_EQ(plain->findChild<QLabel*>(QStringLiteral("brandSubtitle")), nullptr);
  // Counts every label, so an empty subtitle label under another name would be noticed as well.
  EXPECT_EQ(plain->findChildren<QLabel*>().size(), 1);
  EXPECT_EQ(plain->findChild<BrandIcon*>()->size(), QSize(48, 48));
  std::unique_ptr<QWidget> full(build_brand_header(QStringLiteral("Title"), QStringLiteral("Sub")));
  EXPECT_EQ(full->findChild<QLabel*>(QStringLiteral("brandSubtitle"))->text(), QStringLiteral("Sub"));
}

TEST(WindowComponents, BuildDateText) {
  // The left column has the form of the standard __DATE__ macro: English month, day padded with a
  // blank to two places, year.
  const struct {
    const char* compiler;
    const char* expected;
  } cases[] = {
      {"Sep 14 2026", "2026-09-14"},
      {"Sep  4 2026", "2026-09-04"},  // one-digit day, padded by the compiler
      {"Dec 26 2026", "2026-12-26"},
      {"Foo  1 2026", "Foo 1 2026"},  // unparsable: blanks collapsed, returned as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_date_text_from(QString::fromLatin1(c.compiler)), QString::fromLatin1(c.expected))
        << c.compiler;
  }
  // The real build date changes, so only its form is checked. Text handed back unparsed, like "Foo
  // 1 2026", would fail here.
  EXPECT_TRUE(QDate::fromString(build_date_text(), QStringLiteral("yyyy-MM-dd")).isValid());
}

// Only the first entry decides: zh-CN before en-US gives the Chinese title, the reverse order the
// English one. zh-TW counts as Chinese too, and an empty list falls back to English.
TEST(WindowComponents, WindowTitleFollowsTheFirstUiLanguage) {
  EXPECT_EQ(window_title_for({QStringLiteral("zh-CN"), QStringLiteral("en-US")}),
            QStringLiteral("corvane投屏"));
  EXPECT_EQ(window_title_for({QStringLiteral("zh-TW")}), QStringLiteral("corvane投屏"));
  EXPECT_EQ(window_title_for({QStringLiteral("en-US"), QStringLiteral("zh-CN")}),
            QStringLiteral("OvixCast Receiver"));
  EXPECT_EQ(window_title_for({}), QStringLiteral("OvixCast Receiver"));
  // The settings window's about page is tested for the same text, so a new version number has to
  // be entered in both tests.
  EXPECT_EQ(app_version(), QStringLiteral("1.3.3.6134"));
}

TEST(WindowComponents, ImagePathLooksBesideTheProgramThenInTheBuildTree) {
  EXPECT_TRUE(image_path(QStringLiteral("no_such_image.svg")).isEmpty());
  // The build copies the images to the build tree's resource/images.
  EXPECT_FALSE(image_path(QStringLiteral("ovix_logo.png")).isEmpty());
  const QString beside =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("beside_test.svg"));
  {
    // An empty file is enough, since the lookup goes by existence and not by content.
    QFile file(beside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(image_path(QStringLiteral("beside_test.svg")), beside);
  QFile::remove(beside);
}

// Takes the same widget through three states: no file, a good SVG, a broken one. The look must
// follow the file at each grab, so the image cannot be fixed at construction. The test needs
// floating_receiver.svg to be absent from the program's folder when it starts.
TEST(FloatingReceiverIcon, DrawsTheSvgBesideTheProgramElseTheVectorGlyph) {
  FloatingReceiverIcon receiver(0);
  FloatingReceiverIcon disconnect(1);
  const QPoint centre(24, 24);
  // The vector glyph: a blue disc, and the disconnect kind's white strike through the middle.
  EXPECT_EQ(receiver.grab().toImage().pixelColor(centre.x(), 38), QColor(QStringLiteral("#2574E8")));
  EXPECT_EQ(disconnect.grab().toImage().pixelColor(centre), QColor(Qt::white));

  const QString svg =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("floating_receiver.svg"));
  {
    // The block closes the file, and so flushes it, before the next grab reads it.
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
        "<rect width=\"48\" height=\"48\" fill=\"#00ff00\"/></svg>");
  }
  EXPECT_EQ(receiver.grab().toImage().pixelColor(centre), QColor(Qt::green));
  EXPECT_EQ(disconnect.grab().toImage().pixelColor(centre), QColor(Qt::white));  // its own file is absent
  {
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not an svg");
  }
  // A file that exists but cannot be parsed counts like a missing one: the blue disc is back at
  // (24, 38), 14 pixels below the middle.
  EXPECT_EQ(receiver.grab().toImage().pixelColor(centre.x(), 38), QColor(QStringLiteral("#2574E8")));
  // Left behind, the file would change what floating icons draw in later tests and runs.
  QFile::remove(svg);
}

TEST(WindowComponents, WindowIconIsCompiledIn) {
  // The ":/" path is served from resources built into the program, so the icon needs no file on
  // disk, unlike the images found by image_path.
  EXPECT_FALSE(QIcon(QStringLiteral(":/images/ovix_logo.png")).isNull());
}

}  // namespace
