// The windows on the X display: shown for real, their pictures kept in the build folder for a
// person to look at, and the QR code read back from the screen itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <string>

#include "config/config_manager.h"
#include "tool_runner/tool_process.h"
#include "ui/components/qr_code_widget.h"
#include "ui/floating_window.h"
#include "ui/main_window.h"
#include "ui/settings/watermark_color_picker.h"
#include "ui_test_support.h"

namespace {

using ovix_receivers::config::ConfigManager;

QString shot_path(const char* name) {
  const QString dir = qEnvironmentVariable("OVIX_SCREENSHOT_DIR", QStringLiteral("."));
  QDir().mkpath(dir);
  return QDir(dir).filePath(QString::fromLatin1(name));
}

class WindowScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the X display fixture";
    MainWindow::InterfaceInfo eth;
    eth.name = QStringLiteral("eth0");
    eth.human_name = eth.name;
    eth.type = QNetworkInterface::Ethernet;
    eth.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    eth.addresses = {QHostAddress(QStringLiteral("192.168.1.20"))};
    MainWindow::set_interface_source([eth] { return QList<MainWindow::InterfaceInfo>{eth}; });
    ConfigManager::instance().setDeviceName(QStringLiteral("会议室 Receiver"));
    ConfigManager::instance().setFloatingWindowVisible(true);
  }
  void TearDown() override {
    MainWindow::set_interface_source(nullptr);
    qApp->setStyleSheet(QString());
  }
};

TEST_F(WindowScreenshotTest, MainAndSettingsWindows) {
  MainWindow window;
  window.move(40, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);

  ASSERT_TRUE(window.grab().save(shot_path("main_window.png")));
  // What the display shows: the tile's own pixels, taken from the screen.
  ReceiverUi::QrCodeWidget* tile = window.qr_code_for_test();
  const QPoint origin = tile->mapToGlobal(QPoint(0, 0));
  // The X server may show the window's pixels a moment after it was exposed (a busy machine).
  QString decoded;
  for (int attempt = 0; attempt < 40 && decoded.isEmpty(); ++attempt) {
    const QPixmap on_screen = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(),
                                                                           tile->width(), tile->height());
    QLabel holder;
    holder.setPixmap(on_screen);
    holder.resize(on_screen.size());
    decoded = ui_test::decode_qr(&holder);
    if (decoded.isEmpty()) QTest::qWait(50);
  }
  EXPECT_EQ(decoded, QStringLiteral("ovixcast://connect?ip1=192_168_1_20&pass"));

  window.findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
  QTest::qWait(50);
  ASSERT_TRUE(window.grab().save(shot_path("settings_window.png")));
  const auto nav = window.findChildren<QPushButton*>(QStringLiteral("navButton"));
  ASSERT_EQ(nav.size(), 4);
  nav[1]->click();
  QTest::qWait(50);
  ASSERT_TRUE(window.grab().save(shot_path("settings_window_advanced.png")));
  nav[3]->click();
  QTest::qWait(50);
  ASSERT_TRUE(window.grab().save(shot_path("settings_window_about.png")));

  ReceiverUi::FloatingWindow* floating = window.floating_window_for_test();
  ASSERT_NE(floating, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
  ASSERT_TRUE(floating->grab().save(shot_path("floating_window_idle.png")));
  window.slot_player_ui_created(5000001);
  const QPoint icon =
      floating->findChild<QFrame*>(QStringLiteral("floatIcon"))->geometry().center() + QPoint(16, 16);
  QMouseEvent hover(QEvent::MouseMove, icon, floating->mapToGlobal(icon), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(floating, &hover);
  ASSERT_TRUE(floating->is_prompt_shown());
  ASSERT_TRUE(floating->grab().save(shot_path("floating_window_prompt.png")));
}

// The Motif hints a window manager reads for the decorations of a window, from the X server
// itself: "0x2, 0x0, ..." (decorations given, none) for a frameless window, empty when unset.
std::string motif_hints(QWidget* window) {
  const tool_runner::ToolResult xprop =
      tool_runner::ToolProcess::run({"xprop", "-id", std::to_string(window->winId()), "_MOTIF_WM_HINTS"},
                                    std::chrono::seconds(30), tool_runner::ToolOptions::captured());
  if (!xprop.ok()) return xprop.failure;
  const size_t values = xprop.output.find(" = ");
  if (values == std::string::npos) return std::string();
  return xprop.output.substr(values + 3, xprop.output.find('\n') - values - 3);
}

TEST_F(WindowScreenshotTest, MainWindowAsksTheWindowManagerForNoFrame) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Flags, functions, decorations, ...: decorations are given (bit 2) and none are wanted.
  const std::string hints = motif_hints(&window);
  unsigned flags = 0, functions = 0, decorations = 1;
  ASSERT_EQ(std::sscanf(hints.c_str(), "%x, %x, %x", &flags, &functions, &decorations), 3) << hints;
  EXPECT_TRUE(flags & 0x2) << hints;
  EXPECT_EQ(decorations, 0u) << hints;
}

// The colour at the centre of a widget as the X server shows it, once it shows `expected`
// (the server may show new pixels a moment later on a busy machine).
QColor on_screen_centre(QWidget* widget, const QColor& expected) {
  QColor seen;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    seen = QGuiApplication::primaryScreen()
               ->grabWindow(0, centre.x(), centre.y(), 1, 1)
               .toImage()
               .pixelColor(0, 0);
    if (seen == expected) break;
    QTest::qWait(50);
  }
  return seen;
}

TEST_F(WindowScreenshotTest, ColourPicker) {
  MainWindow window;  // installs the application style sheet
  const QColor initial(QStringLiteral("#0572E8"));
  ReceiverUi::WatermarkColorPickerDialog dialog(initial);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(dialog.grab().save(shot_path("color_picker.png")));
  // The swatch on the display shows the dialog's colour, and follows a new one.
  auto* swatch = dialog.findChild<QLabel*>(QStringLiteral("hexColorSwatch"));
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(on_screen_centre(swatch, initial).name().toStdString(), initial.name().toStdString());
  dialog.set_color(QColor(QStringLiteral("#D81E06")));
  const QColor chosen = dialog.color();
  EXPECT_NE(chosen.name(), initial.name());
  EXPECT_EQ(on_screen_centre(swatch, chosen).name().toStdString(), chosen.name().toStdString());
}

}  // namespace
