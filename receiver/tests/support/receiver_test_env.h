#pragma once
// Helpers for the receiver's tests (entry in receiver_test_main.cpp).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <string>

namespace receiver_test {

// The temporary folder that HOME and the XDG folders point into.
const std::string& temp_root();

inline QString temp_path(const QString& name) {
  return QString::fromStdString(temp_root()) + QLatin1Char('/') + name;
}

// Runs the event loop until `done` holds or `timeout_ms` passed; returns `done()`.
template <typename Pred>
bool run_until(Pred done, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace receiver_test
