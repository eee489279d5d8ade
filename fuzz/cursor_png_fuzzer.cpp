// A sender's cursor image: PNG bytes from the network, checked by their header before Qt
// decodes them.
#include <QByteArray>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>

#include "fuzz_check.h"
#include "qt_leak_suppressions.h"
#include "ui/player/cursor_image.h"

using namespace ovix_receivers::ui::player;

// Qt's platform objects live until exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return OVIX_QT_LEAK_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Pixmaps need a GUI application; the offscreen platform needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QPixmap image;
  QSize claimed;
  const CursorDecode result = decode_cursor_png(
      QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), &image, &claimed);
  if (result == CursorDecode::Ok) {
    FUZZ_CHECK(image.width() <= kMaxCursorSide && image.height() <= kMaxCursorSide);
  } else {
    FUZZ_CHECK(image.isNull());
  }
  return 0;
}
