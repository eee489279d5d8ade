#pragma once
// Small helpers of the player view tests: the program's log, the event loop, test pictures.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/category_logger.h"

namespace player_test {

inline QByteArray program_log() {
  ovix_receivers::common::CategoryLogger::flush();
  QFile file(ovix_receivers::common::CategoryLogger::log_directory() +
             QStringLiteral("/ovix_receivers_win.log"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

inline QByteArray png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// RGB 0..1 of the 75 % colour bars, left to right.
struct Rgb {
  double r, g, b;
};
inline std::vector<Rgb> colour_bars() {
  const double k = 0.75;
  return {{k, k, k}, {k, k, 0}, {0, k, k}, {0, k, 0}, {k, 0, k}, {k, 0, 0}, {0, 0, k}, {0, 0, 0}};
}

// BT.709 Y'CbCr bytes of an RGB colour in the limited (16..235/240) or the full range.
struct Ycc {
  uint8_t y, cb, cr;
};
inline Ycc bt709(const Rgb& c, bool full_range) {
  const double y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  const double cb = (c.b - y) / 1.8556;
  const double cr = (c.r - y) / 1.5748;
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  if (full_range) return {byte(255 * y), byte(128 + 255 * cb), byte(128 + 255 * cr)};
  return {byte(16 + 219 * y), byte(128 + 224 * cb), byte(128 + 224 * cr)};
}

}  // namespace player_test
