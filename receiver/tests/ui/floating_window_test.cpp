// Floating status card: its three states and the mouse sequences that may or may not kick out.
#include "ui/floating_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "ui/app_style_sheet.h"

namespace {

using ReceiverUi::FloatingWindow;

// Drives the status card with synthetic mouse events and checks when it asks for a kick-out. Each
// test gets its own shown window with an address set, and the fixture works out one point on the
// icon and one off it. The icon reacts only while casting: hovering shows the prompt, and a left
// press and release both on the icon emit sig_kickout_requested once. A press elsewhere drags the
// window instead, and leaving the icon or ending the cast takes the prompt away.
class FloatingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qApp->setStyleSheet(QString::fromUtf8(ReceiverUi::kAppStyleSheet));
    window.set_ip_address(QStringLiteral("10.0.0.7"));
    window.show();
    // Lets the layout place the icon before its geometry is read.
    QApplication::processEvents();
    // The icon's geometry is relative to its parent widget, so the parent's offset in the window
    // is added.
    icon_centre = icon()->geometry().center() + icon()->parentWidget()->mapTo(&window, QPoint(0, 0));
    // A fatal failure in SetUp skips the test body, so a changed layout shows up here and not as a
    // puzzling mouse failure.
    ASSERT_TRUE(window.is_over_icon(icon_centre));
    ASSERT_FALSE(window.is_over_icon(away));
  }
  // The style sheet belongs to the application and would otherwise carry over into later tests.
  void TearDown() override { qApp->setStyleSheet(QString()); }

  QFrame* icon() { return window.findChild<QFrame*>(QStringLiteral("floatIcon")); }
  QFrame* card() { return window.findChild<QFrame*>(QStringLiteral("floatingCard")); }

  // Sends the move straight to the window, so it is handled before the call returns. `buttons` are
  // those held during the move: none for hovering, the left one for a drag.
  void move_to(const QPoint& p, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, p, window.mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
  }

  FloatingWindow window;
  QPoint icon_centre;
  const QPoint away{200, 56};
};

TEST_F(FloatingWindowTest, IdleShowsTheAddressAndIgnoresTheIcon) {
  EXPECT_EQ(window.size(), QSize(270, 112));
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.title_text(), FloatingWindow::idle_title());
  EXPECT_EQ(window.caption_text(), QStringLiteral("本机 IP  10.0.0.7"));
  QSignalSpy kicks(&window, &FloatingWindow::sig_kickout_requested);
  move_to(icon_centre, Qt::NoButton);
  EXPECT_FALSE(window.is_prompt_shown());
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, icon_centre);
  EXPECT_EQ(kicks.count(), 0);
  EXPECT_EQ(icon()->size(), QSize(56, 56));
}

TEST_F(FloatingWindowTest, ClickOnTheIconWhileCastingKicksOutOnce) {
  window.set_casting(true);
  EXPECT_EQ(window.title_text(), QStringLiteral("投屏中"));
  EXPECT_EQ(window.caption_text(), QStringLiteral("正在接收投屏"));
  QSignalSpy kicks(&window, &FloatingWindow::sig_kickout_requested);
  move_to(icon_centre, Qt::NoButton);
  EXPECT_TRUE(window.is_prompt_shown());
  EXPECT_EQ(window.title_text(), QStringLiteral("断开投屏"));
  EXPECT_EQ(window.caption_text(), QStringLiteral("点击断开连接"));
  EXPECT_TRUE(card()->property("disconnectPrompt").toBool());
  const QPoint before = window.pos();
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, icon_centre);
  // Two pixels from the centre is still inside the 56 by 56 icon, so this slightly shaky click
  // must count.
  move_to(icon_centre + QPoint(2, 2), Qt::LeftButton);
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, icon_centre + QPoint(2, 2));
  EXPECT_EQ(kicks.count(), 1);
  EXPECT_EQ(window.pos(), before);  // an armed press never drags
  // A right click on the icon does nothing.
  QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, icon_centre);
  EXPECT_EQ(kicks.count(), 1);
}

TEST_F(FloatingWindowTest, PressOnTheIconReleasedElsewhereEmitsNothing) {
  window.set_casting(true);
  QSignalSpy kicks(&window, &FloatingWindow::sig_kickout_requested);
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, icon_centre);
  move_to(away, Qt::LeftButton);
  EXPECT_FALSE(window.is_prompt_shown());  // the prompt goes as soon as the pointer leaves the icon
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, away);
  EXPECT_EQ(kicks.count(), 0);
}

TEST_F(FloatingWindowTest, PressElsewhereReleasedOnTheIconDragsAndEmitsNothing) {
  window.set_casting(true);
  QSignalSpy kicks(&window, &FloatingWindow::sig_kickout_requested);
  const QPoint before = window.pos();
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, away);
  // The pointer travels by icon_centre - away from the press point, and the window must move by
  // exactly that offset.
  QMouseEvent drag(QEvent::MouseMove, icon_centre, window.mapToGlobal(away) + (icon_centre - away),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drag);
  EXPECT_EQ(window.pos(), before + (icon_centre - away));
  // The release is over the icon, but the press was not, so the icon was never armed.
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, icon_centre);
  EXPECT_EQ(kicks.count(), 0);
}

TEST_F(FloatingWindowTest, CastEndReturnsToIdleAtOnce) {
  window.set_casting(true);
  move_to(icon_centre, Qt::NoButton);
  ASSERT_TRUE(window.is_prompt_shown());
  // The pointer still rests on the icon; the prompt must go without another mouse event.
  window.set_casting(false);
  EXPECT_FALSE(window.is_prompt_shown());
  EXPECT_FALSE(card()->property("disconnectPrompt").toBool());
  EXPECT_EQ(window.title_text(), FloatingWindow::idle_title());
  window.set_ip_address(QStringLiteral("未连接"));
  EXPECT_EQ(window.caption_text(), QStringLiteral("本机 IP  未连接"));
}

TEST_F(FloatingWindowTest, LeavingClearsThePrompt) {
  window.set_casting(true);
  move_to(icon_centre, Qt::NoButton);
  ASSERT_TRUE(window.is_prompt_shown());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&window, &leave);
  EXPECT_FALSE(window.is_prompt_shown());
}

TEST_F(FloatingWindowTest, PlacedAtTheTopRightOfTheAvailableArea) {
  window.place_top_right();
  const QRect g = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::right() is the last column inside the area: for one 1920 wide starting at 0 it is 1919,
  // and x is 1919 - 270 - 8 = 1641.
  EXPECT_EQ(window.pos(), QPoint(g.right() - window.width() - 8, g.top() + 8));
  window.restore_topmost();
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
