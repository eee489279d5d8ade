// Test entry of the tests on the X display: the platform comes from the environment (the Xvfb
// fixture sets DISPLAY and QT_QPA_PLATFORM=xcb). ASan's fast unwinding on malloc stays on:
// llvmpipe allocates while it holds the unwinder's lock (JIT frame registration), and a slow
// unwind there deadlocks; Mesa's driver is kept loaded instead, so leak reports still name it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "qt_leak_suppressions.h"

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // Mesa keeps its driver and JIT state (loaded for the GLX visual of every X window) until exit.
  return OVIX_QT_LEAK_SUPPRESSIONS
      "leak:libGLX_mesa.so\n"
      "leak:swrast_dri.so\n"
      "leak:libLLVM\n"
      "leak:libglapi.so\n";
}

int main(int argc, char** argv) {
  // Keep Mesa's driver loaded until exit, so the leak report still names its frames.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  QTemporaryDir home;
  if (!home.isValid()) {
    return 1;
  }
  // Settings and logs must never land in the real home.
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8());
  qputenv("XDG_RUNTIME_DIR", QDir(home.path()).filePath("run").toUtf8());
  QDir().mkpath(QDir(home.path()).filePath("run"));
  QFile::setPermissions(QDir(home.path()).filePath("run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("OVIX_RECEIVERS_LOG_DIR", QDir(home.path()).filePath("logs").toUtf8());
  // No file manager or desktop session is reachable from a test.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OvixReceiver"));
  return RUN_ALL_TESTS();
}
