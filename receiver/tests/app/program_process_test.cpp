// The built program in real processes, each with its own per-user folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "qt_leak_suppressions.h"
#include "receiver_test_env.h"

namespace {

// Gives each test a folder tree of its own and an environment that points the program there
// through HOME and the XDG variables. Tests start the program with start() and then follow it from
// outside, through its log file, exit code and output.
class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because gtest builds a new fixture object for each test; the number keeps the
    // folders of the tests apart.
    static int counter = 0;
    root_ = receiver_test::temp_path(QStringLiteral("program_%1").arg(++counter));
    for (const char* folder : {"home", "config", "data", "runtime"}) QDir().mkpath(root_ + "/" + folder);
    const QString suppressions = root_ + QStringLiteral("/lsan.supp");
    QFile file(suppressions);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OVIX_QT_LEAK_SUPPRESSIONS);
    // The child inherits the environment of the test process, with the entries below replaced or
    // removed.
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("HOME"), root_ + "/home");
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + "/config");
    env_.insert(QStringLiteral("XDG_DATA_HOME"), root_ + "/data");
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + "/runtime");
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
    // An inherited log folder would move the log away from log_path(), and an inherited level such
    // as warn would drop the info lines that the tests wait for.
    env_.remove(QStringLiteral("OVIX_RECEIVERS_LOG_DIR"));
    env_.remove(QStringLiteral("OVIX_RECEIVERS_LOG_LEVEL"));
  }

  // QProcess bounds every wait, and its destructor kills a program still running; a wait that
  // runs out fails with the program's name and the limit.
  void start(QProcess& process) {
    process.setProcessEnvironment(env_);
    process.start(QStringLiteral(OVIX_RECEIVER_PROGRAM), QStringList());
    // A failed ASSERT leaves only this helper, so the caller goes on to its own waits.
    ASSERT_TRUE(process.waitForStarted(30000)) << kProgram << " did not start within 30 s";
  }
  static constexpr const char* kProgram = "ovix_receivers_win";
  QString log_path() const {
    return root_ + QStringLiteral("/data/OvixReceiver/logs/ovix_receivers_win.log");
  }
  // Reads the whole file anew on each call; before the program has created it the result is empty,
  // so polling can begin at once.
  QByteArray log() const {
    QFile file(log_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool wait_for_log(const char* text, int timeout_ms = 60000) {
    return receiver_test::run_until([&] { return log().contains(text); }, timeout_ms);
  }

  QString root_;
  QProcessEnvironment env_;
};

TEST_F(ProgramProcessTest, SecondInstanceExitsZeroAndWritesNothing) {
  QProcess first;
  start(first);
  // Waiting for this line makes sure that the first instance is up before the second one starts.
  ASSERT_TRUE(wait_for_log(" [main] [info]  start")) << log().toStdString();
  EXPECT_TRUE(log().contains("[main] [info] log dir: " + (root_ + "/data/OvixReceiver/logs").toUtf8()));

  QProcess second;
  start(second);
  ASSERT_TRUE(second.waitForFinished(60000)) << kProgram << " did not finish within 60 s";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty());
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  // The first instance keeps logging; a second would have started with its own "log dir" line.
  EXPECT_EQ(log().count("[main] [info] log dir: "), 1);
  EXPECT_EQ(log().count("[main] [info]  start"), 1);
  // The second start must not have ended the first instance either.
  EXPECT_EQ(first.state(), QProcess::Running);

  // A stop request ends the event loop and shuts down in order.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(60000)) << kProgram << " did not finish within 60 s";
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(log().contains("[AppManager] [info] uninit completed"));

  // The lock went with the first instance.
  QProcess third;
  start(third);
  // The third run appends to the same log, so its start line is the second one in the file.
  EXPECT_TRUE(receiver_test::run_until([&] { return log().count(" [main] [info]  start") == 2; }, 60000));
  third.terminate();
  ASSERT_TRUE(third.waitForFinished(60000)) << kProgram << " did not finish within 60 s";
  EXPECT_EQ(third.exitCode(), 0);
}

TEST_F(ProgramProcessTest, OldDataFolderIsMovedBeforeTheLogStarts) {
  // Only the old folder exists when the program starts, which is the case in which it is renamed.
  QDir().mkpath(root_ + QStringLiteral("/data/ovix_receivers_win/config"));
  QProcess program;
  start(program);
  // The log lies in the new folder. Had logging begun first, that folder would already exist and
  // the old one would have stayed.
  ASSERT_TRUE(wait_for_log(" start"));
  EXPECT_FALSE(QDir(root_ + QStringLiteral("/data/ovix_receivers_win")).exists());
  EXPECT_TRUE(QDir(root_ + QStringLiteral("/data/OvixReceiver/config")).exists());
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000)) << kProgram << " did not finish within 60 s";
}

}  // namespace
