// Test entry for the receiver's tests: every per-user folder points into a fresh temporary
// folder, widgets use the offscreen platform, and a QApplication runs a real event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <string>

#include "qt_leak_suppressions.h"
#include "receiver_test_env.h"

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return OVIX_QT_LEAK_SUPPRESSIONS;
}

// glibc's tzset guards its state with a lock of its own, which ThreadSanitizer cannot see; Qt
// calls it whenever it turns a time into local time (log lines, file times).
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n"
         // Qt's event queue and libpulse's threads synchronise in code the detector cannot
         // see; memory calls made from inside them are ignored, ours are still checked.
         "called_from_lib:libQt5Core.so.5\n"
         "race:libpulsecommon\n"
         "race:libpulse.so\n";
}

namespace receiver_test {

namespace {
std::string g_root;
}

const std::string& temp_root() { return g_root; }

}  // namespace receiver_test

int main(int argc, char** argv) {
  char pattern[] = "/tmp/ovix_receiver_test_XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) return 2;
  receiver_test::g_root = root;
  const QString base = QString::fromUtf8(root);
  const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
  const char* folders[] = {"home", "config", "data", "runtime", "cache"};
  for (int i = 0; i < 5; ++i) {
    const QString folder = base + QLatin1Char('/') + QLatin1String(folders[i]);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(names[i], folder.toUtf8());
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("OVIX_RECEIVERS_LOG_LEVEL");
  qunsetenv("OVIXCAST_LOG_LEVEL");
  qunsetenv("OVIX_RECEIVERS_LOG_DIR");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OvixReceiver"));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("OVIX_KEEP_TEST_DIR")) QDir(base).removeRecursively();
  return result;
}
