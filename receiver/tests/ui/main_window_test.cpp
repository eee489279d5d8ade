// The main window over an injected interface table: address choice, QR payload and tile,
// uptime, player views and the kick-out path, the settings page and the protocol tabs.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWindow>

#include "common/category_logger.h"
#include "config/config_manager.h"
#include "ui/components/qr_code_widget.h"
#include "ui/floating_window.h"
#include "ui_test_support.h"

namespace {

using ovix_receivers::config::ConfigManager;
using Flags = QNetworkInterface::InterfaceFlags;
using Info = MainWindow::InterfaceInfo;

// Runs the main window on interface tables written by the tests, so the chosen address does not
// depend on the machine's network. Address choice and uptime format are static functions checked
// alone; the other tests build a MainWindow after the fixture has installed one Ethernet adapter,
// a device name and a visible floating window. The address flows from the table into the labels,
// the QR payload and the floating window's caption, and refresh_connection_info() reads it anew.
// Interface source, ConfigManager and log are shared by the whole process, so each test sets what
// it needs before it constructs its window.
const Flags kUp = Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning);

// Builds one adapter row. Without `human` the readable name repeats the system name, so a row that
// is to match by its readable name alone has to pass one.
Info iface(const char* name, QNetworkInterface::InterfaceType type, std::initializer_list<const char*> ips,
           Flags flags = kUp, const char* human = nullptr) {
  Info info;
  info.name = QString::fromUtf8(name);
  info.human_name = human != nullptr ? QString::fromUtf8(human) : info.name;
  info.type = type;
  info.flags = flags;
  for (const char* ip : ips) {
    info.addresses.append(QHostAddress(QString::fromLatin1(ip)));
  }
  return info;
}

constexpr auto kEth = QNetworkInterface::Ethernet;
constexpr auto kWifi = QNetworkInterface::Wifi;

TEST(SelectLocalIp, ChoosesTheReceiversOwnAdapter) {
  const Info lo =
      iface("lo", QNetworkInterface::Loopback, {"127.0.0.1"}, Flags(kUp | QNetworkInterface::IsLoopBack));
  // docker0, virbr0 and the br- bridge have the Ethernet type, the usual flags and an ordinary
  // IPv4 address, so only their names can rule them out.
  const Info docker = iface("docker0", kEth, {"172.17.0.1"});
  const Info virbr = iface("virbr0", kEth, {"192.168.122.1"});
  const Info veth = iface("veth3f2a9c1", kEth, {"169.254.10.2"});
  const Info bridge = iface("br-5d1c0e7a9b2f", kEth, {"172.18.0.1"});
  const Info wg = iface("wg0", QNetworkInterface::Unknown, {"10.8.0.2"});
  // The type is Unknown, so only the name marks it as Wi-Fi; wlp2s0 below is the opposite case,
  // known by its type.
  const Info wlan = iface("wlan0", QNetworkInterface::Unknown, {"192.168.1.30"});
  const Info wifi = iface("wlp2s0", kWifi, {"192.168.1.31"});
  // The usable address comes last, so the choice has to step over the IPv6 and the link-local one
  // in the same adapter.
  const Info eth = iface("eth0", kEth, {"fe80::1", "169.254.3.4", "10.0.0.7"});
  const Info ppp =
      iface("ppp0", QNetworkInterface::Ppp, {"100.64.0.9"}, Flags(kUp | QNetworkInterface::IsPointToPoint));
  // Up but not running: one flag alone is not enough.
  const Info down = iface("eth1", kEth, {"10.0.0.9"}, Flags(QNetworkInterface::IsUp));
  // The system name looks like a plain Ethernet adapter; the keyword is only in the readable name.
  const Info vmware = iface("eth2", kEth, {"192.168.56.1"}, kUp, "VMware Network Adapter VMnet8");
  const Info tailscale = iface("tailscale0", QNetworkInterface::Unknown, {"100.100.1.1"});
  const Info v6only = iface("eth3", kEth, {"2001:db8::7"});
  const Info chinese = iface("eth5", kEth, {"10.1.1.1"}, kUp, "以太网");
  const Info upper_wlan = iface("eth6", kWifi, {"10.2.2.2"}, kUp, "WLAN");
  const Info lower_wlan = iface("wlan", QNetworkInterface::Unknown, {"10.3.3.3"});

  const struct {
    const char* what;
    QList<Info> table;
    const char* expected;
  } cases[] = {
      {"Ethernet wins over Wi-Fi, virtual ones never count",
       {lo, docker, virbr, veth, bridge, wg, wlan, eth, ppp},
       "10.0.0.7"},
      {"Wi-Fi by name when no Ethernet", {lo, docker, virbr, wlan, ppp}, "192.168.1.30"},
      {"Wi-Fi by type", {docker, wifi}, "192.168.1.31"},
      {"only loopback, containers, bridges, tunnels",
       {lo, docker, virbr, veth, bridge, wg, ppp, tailscale},
       "未连接"},
      {"down and keyword adapters are skipped", {down, vmware, eth}, "10.0.0.7"},
      {"keyword adapter alone", {vmware}, "未连接"},
      {"IPv6 only yields nothing", {v6only}, "未连接"},
      {"link-local only yields nothing", {veth, iface("eth4", kEth, {"169.254.1.1"})}, "未连接"},
      {"以太网 before an earlier Ethernet adapter", {eth, chinese}, "10.1.1.1"},
      {"以太网 wins over WLAN", {upper_wlan, chinese}, "10.1.1.1"},
      {"WLAN by name wins over Ethernet type", {eth, upper_wlan}, "10.2.2.2"},
      {"a Latin preferred name matches in any case", {eth, lower_wlan}, "10.3.3.3"},
      {"empty table", {}, "未连接"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainWindow::select_local_ip_from(c.table), QString::fromUtf8(c.expected)) << c.what;
  }
}

// Milliseconds are cut off, not rounded: 3599999 is 3599 whole seconds, 00:59:59. A negative time
// shows as zero, and the hours do not wrap at a day, so 360000000 gives 100:00:00.
TEST(FormatUptime, Table) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},       {999, "00:00:00"},     {-5000, "00:00:00"},      {1000, "00:00:01"},
      {3599999, "00:59:59"}, {3600000, "01:00:00"}, {360000000, "100:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainWindow::format_uptime(c.ms), QString::fromLatin1(c.text)) << c.ms;
  }
}

// Counts a text in the log file. The flush comes first so that lines logged just before are
// already in the file; -1 means the file could not be opened, which a count of 0 would hide.
int count_in_log(const QString& needle) {
  using ovix_receivers::common::CategoryLogger;
  CategoryLogger::flush();
  QFile file(QDir(CategoryLogger::log_directory()).filePath(QStringLiteral("ovix_receivers_win.log")));
  if (!file.open(QIODevice::ReadOnly)) {
    return -1;
  }
  return QString::fromUtf8(file.readAll()).count(needle);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_address("10.0.0.7");
    ConfigManager::instance().setDeviceName(QStringLiteral("Meeting Room"));
    // With this on, the window's constructor makes the floating window, which most tests reach
    // through floating_window_for_test().
    ConfigManager::instance().setFloatingWindowVisible(true);
  }
  void TearDown() override {
    // Removes the injected table, so that no later test sees it.
    MainWindow::set_interface_source(nullptr);
    qApp->setStyleSheet(QString());
  }
  static void set_address(const char* ip) {
    QList<Info> table;
    if (ip != nullptr) {
      table.append(iface("eth0", kEth, {ip}));
    }
    // The table is captured by value because the source is called long after this function has
    // returned. A window that already exists notices the new table only at its next refresh. A
    // null ip leaves the table empty, as on a machine without a network.
    MainWindow::set_interface_source([table] { return table; });
  }
  static QLabel* label(MainWindow& w, const char* name) {
    return w.findChild<QLabel*>(QString::fromLatin1(name));
  }
};

TEST_F(MainWindowTest, ShowsNameAddressAndAWorkingQrCode) {
  MainWindow window;
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(label(window, "deviceName")->text(), QStringLiteral("Meeting Room"));
  EXPECT_EQ(label(window, "castAddress")->text(), QStringLiteral("10.0.0.7"));
  EXPECT_TRUE(label(window, "methodDescription")->text().contains(QStringLiteral("10.0.0.7")));
  ASSERT_EQ(window.qr_code_for_test()->size(), QSize(186, 186));
  EXPECT_EQ(ui_test::decode_qr(window.qr_code_for_test()),
            QStringLiteral("ovixcast://connect?ip1=10_0_0_7&pass"));
  EXPECT_EQ(window.floating_window_for_test()->caption_text(), QStringLiteral("本机 IP  10.0.0.7"));

  set_address(nullptr);
  window.refresh_connection_info();
  EXPECT_EQ(label(window, "castAddress")->text(), QStringLiteral("未连接"));
  // Without an address the payload is empty and no code is drawn, so nobody can scan one that
  // leads nowhere.
  EXPECT_TRUE(window.qr_code_for_test()->text().isEmpty());
  EXPECT_TRUE(ui_test::decode_qr(window.qr_code_for_test()).isEmpty());
  EXPECT_EQ(window.floating_window_for_test()->caption_text(), QStringLiteral("本机 IP  未连接"));
}

TEST_F(MainWindowTest, PayloadIsLoggedOncePerChangeAndAfterARename) {
  set_address("192.168.1.20");
  const QString line =
      QStringLiteral("Connection QR payload generated: ovixcast://connect?ip1=192_168_1_20&pass");
  // The log is shared by all tests of the process, so only the growth from this count is compared.
  const int before = count_in_log(line);
  ASSERT_GE(before, 0);
  MainWindow window;
  EXPECT_EQ(window.build_connection_qr_payload(), QStringLiteral("ovixcast://connect?ip1=192_168_1_20&pass"));
  window.refresh_connection_info();
  window.refresh_connection_info();
  // The constructor, the direct build call and two refreshes add a single line together, because
  // the payload stayed the same.
  EXPECT_EQ(count_in_log(line), before + 1);
  ConfigManager::instance().setDeviceName(QStringLiteral("Board Room"));
  EXPECT_EQ(label(window, "deviceName")->text(), QStringLiteral("Board Room"));
  // A rename logs the line again although the name is not part of the payload, and it does so at
  // once, without a refresh.
  EXPECT_EQ(count_in_log(line), before + 2);
}

TEST_F(MainWindowTest, PlayerViewsDriveTheFloatingWindowAndItsKickOut) {
  MainWindow window;
  ReceiverUi::FloatingWindow* floating = window.floating_window_for_test();
  ASSERT_NE(floating, nullptr);
  QSignalSpy kickouts(&window, &MainWindow::sig_all_kickout);
  window.slot_player_ui_created(5000001);
  // The same id a second time must not count as a second player: the single destroy below has to
  // end the cast.
  window.slot_player_ui_created(5000001);
  EXPECT_TRUE(floating->is_casting());
  window.slot_player_ui_destroyed(5000002);  // unknown id: nothing changes
  EXPECT_TRUE(floating->is_casting());
  window.slot_player_ui_destroyed(5000001);
  EXPECT_TRUE(window.active_players().isEmpty());
  EXPECT_FALSE(floating->is_casting());
  // Destroying an id that is already gone changes nothing.
  window.slot_player_ui_destroyed(5000001);
  EXPECT_FALSE(floating->is_casting());
  // Emitted by hand in place of a click on the icon. The main window passes it on as
  // sig_all_kickout even though no player is left.
  emit floating->sig_kickout_requested();
  EXPECT_EQ(kickouts.count(), 1);
}

TEST_F(MainWindowTest, FloatingWindowIsMadeOnFirstEnable) {
  // Has to be set before the window is constructed, as the fixture has switched it on.
  ConfigManager::instance().setFloatingWindowVisible(false);
  MainWindow window;
  EXPECT_EQ(window.floating_window_for_test(), nullptr);
  window.set_floating_window_enabled(true);
  ASSERT_NE(window.floating_window_for_test(), nullptr);
  EXPECT_TRUE(window.floating_window_for_test()->isVisible());
  // A floating window made late must already carry the current address, without waiting for a
  // refresh.
  EXPECT_EQ(window.floating_window_for_test()->caption_text(), QStringLiteral("本机 IP  10.0.0.7"));
  EXPECT_TRUE(ConfigManager::instance().floatingWindowVisible());
  window.set_floating_window_enabled(false);
  // Switching off only hides the window; the object stays, so it can still be asked here.
  EXPECT_FALSE(window.floating_window_for_test()->isVisible());
  EXPECT_FALSE(ConfigManager::instance().floatingWindowVisible());
}

TEST_F(MainWindowTest, SettingsButtonSwitchesPagesAndBuildsTheSettingsOnce) {
  MainWindow window;
  auto* button = window.findChild<QPushButton*>(QStringLiteral("settingsButton"));
  auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
  ASSERT_NE(button, nullptr);
  // Only the main page exists until the settings are opened for the first time.
  EXPECT_EQ(stack->count(), 1);
  button->click();
  EXPECT_EQ(button->text(), QStringLiteral("返回主界面"));
  EXPECT_EQ(stack->count(), 2);
  EXPECT_EQ(stack->currentIndex(), 1);
  button->click();
  EXPECT_EQ(button->text(), QStringLiteral("设置"));
  EXPECT_EQ(stack->currentIndex(), 0);
  button->click();
  // The second opening reuses the settings page; a third page would mean it was built again.
  EXPECT_EQ(stack->count(), 2);
}

TEST_F(MainWindowTest, ProtocolTabsChooseTheInstruction) {
  MainWindow window;
  auto buttons = window.findChildren<QPushButton*>(QStringLiteral("methodButton"));
  ASSERT_EQ(buttons.size(), 2);
  // The two buttons share an object name and are told apart by their text, so their order in the
  // list does not matter.
  QPushButton* own = buttons[0]->text().contains(QStringLiteral("OvixCast")) ? buttons[0] : buttons[1];
  QPushButton* airplay = own == buttons[0] ? buttons[1] : buttons[0];
  QLabel* instruction = label(window, "methodDescription");
  EXPECT_TRUE(own->property("selected").toBool());
  airplay->click();
  EXPECT_TRUE(airplay->property("selected").toBool());
  EXPECT_FALSE(own->property("selected").toBool());
  EXPECT_TRUE(instruction->text().contains(QStringLiteral("Meeting Room")));
  window.refresh_connection_info();  // the tick leaves the AirPlay text alone
  EXPECT_TRUE(instruction->text().contains(QStringLiteral("Meeting Room")));
  // While the AirPlay tab is selected, its text contains the device name and must follow a rename
  // at once.
  ConfigManager::instance().setDeviceName(QStringLiteral("Studio"));
  EXPECT_EQ(instruction->text(),
            QStringLiteral("连接说明：在 Apple 设备打开屏幕镜像，选择设备名称 Studio 完成连接。"));
  own->click();
  const QString own_text =
      QStringLiteral("连接说明：打开corvane投屏发射端，输入本机 IP 10.0.0.7，或扫描二维码发起连接。");
  EXPECT_EQ(instruction->text(), own_text);
  // With the own protocol selected, a rename must not bring the AirPlay text back.
  ConfigManager::instance().setDeviceName(QStringLiteral("Studio 2"));
  EXPECT_EQ(instruction->text(), own_text);
}

TEST_F(MainWindowTest, WindowIsFramelessAndTranslucent) {
  MainWindow window;
  // windowHandle() is null until the native window has been created, so the window is shown before
  // its flags are read.
  window.show();
  QApplication::processEvents();
  // The window system is asked for a window without a frame (on X the window manager reads it
  // from the window's hints, see WindowScreenshotTest): the picture below is only the client
  // area and looks the same with a frame around it.
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
  // The window's picture is all its own: its rounded corners let the desktop through,
  // its surface does not.
  const QImage picture = window.grab().toImage();
  // Guards the pixel positions below: in a 1040 by 700 picture the last column is 1039 and the
  // last row 699.
  ASSERT_EQ(picture.size(), QSize(1040, 700));
  for (const QPoint corner : {QPoint(0, 0), QPoint(1039, 0), QPoint(0, 699), QPoint(1039, 699)}) {
    EXPECT_EQ(qAlpha(picture.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
  // The centre of the picture, where the surface must be fully opaque.
  EXPECT_EQ(qAlpha(picture.pixel(520, 350)), 255);
}

}  // namespace
