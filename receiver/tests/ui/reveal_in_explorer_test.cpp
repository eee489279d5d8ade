// Revealing the config file: the desktop's file manager over D-Bus (a private session bus with
// a file manager of the test's own), else xdg-open of the folder (a stand-in on PATH).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <chrono>

#include "config/config_manager.h"
#include "receiver_test_env.h"
#include "tool_runner/tool_process.h"
#include "ui/settings/settings_window.h"

namespace {

// Answers ShowItems as a desktop file manager does.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startup_id) {
    Q_UNUSED(startup_id);
    shown += uris;
  }
};

class RevealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bus lives as long as the suite, a few seconds; the limit stays below ctest's own.
    const QString socket = receiver_test::temp_path(QStringLiteral("session_bus"));
    bus_ = new tool_runner::ToolProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                         "--address=unix:path=" + socket.toStdString()},
                                        std::chrono::seconds(240), tool_runner::ToolOptions::captured());
    ASSERT_TRUE(receiver_test::run_until(
        [] { return !bus_->running() || bus_->output().find('\n') != std::string::npos; }, 5000));
    ASSERT_TRUE(bus_->running()) << bus_->wait().failure;
    // Read once, when the first D-Bus call of the process is made.
    const std::string address = bus_->output().substr(0, bus_->output().find('\n'));
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));

    // A stand-in xdg-open that records what it was asked to open.
    const QString bin = receiver_test::temp_path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
    opened_ = bin + QStringLiteral("/xdg-open.args");
  }
  static void TearDownTestSuite() {
    const tool_runner::ToolResult stopped = bus_->stop();
    EXPECT_FALSE(stopped.timedOut) << stopped.failure;
    delete bus_;
    bus_ = nullptr;
  }

  static QString read_opened() {
    QFile file(opened_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
  }

  static tool_runner::ToolProcess* bus_;
  static QString opened_;
};

tool_runner::ToolProcess* RevealTest::bus_ = nullptr;
QString RevealTest::opened_;

TEST_F(RevealTest, WithoutAFileManagerTheFolderIsOpened) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  const QString file = receiver_test::temp_path(QStringLiteral("config/OvixReceiver/config/config.ini"));
  QFile::remove(opened_);
  EXPECT_TRUE(ReceiverUi::reveal_in_explorer(file));
  EXPECT_TRUE(receiver_test::run_until([] { return !read_opened().isEmpty(); }));
  EXPECT_EQ(read_opened(), QFileInfo(file).absolutePath());
}

TEST_F(RevealTest, TheFileManagerSelectsTheConfigFile) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeFileManager manager;
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  QFile::remove(opened_);

  ReceiverUi::SettingsWindow window(nullptr, [](bool) {});
  QPushButton* export_button = nullptr;
  for (QPushButton* button : window.findChildren<QPushButton*>(QStringLiteral("opsActionButton"))) {
    if (button->text() == QStringLiteral("导出")) {
      export_button = button;
    }
  }
  ASSERT_NE(export_button, nullptr);
  export_button->click();
  const QString path = ovix_receivers::config::ConfigManager::instance().configFilePath();
  EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()});
  EXPECT_TRUE(read_opened().isEmpty());  // the file manager answered: no folder is opened
  bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

}  // namespace

#include "reveal_in_explorer_test.moc"
