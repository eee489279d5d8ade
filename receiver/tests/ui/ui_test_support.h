#pragma once

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

namespace ui_test {

// Decodes the QR code drawn on a widget; empty when there is none.
inline QString decode_qr(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                              image.bytesPerLine());
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) {
    return QString();
  }
  return QString::fromStdString(result.text());
}

// Collects the Qt warnings raised while it lives.
class WarningCatcher {
 public:
  WarningCatcher() {
    messages() = QStringList();
    previous_ = qInstallMessageHandler(&WarningCatcher::handle);
  }
  ~WarningCatcher() { qInstallMessageHandler(previous_); }
  QStringList warnings() const { return messages(); }

 private:
  static QStringList& messages() {
    static QStringList list;
    return list;
  }
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The offscreen platform's own notice is no fault of the widgets.
    if (text.contains(QLatin1String("propagateSizeHints"))) {
      return;
    }
    if (type == QtWarningMsg || type == QtCriticalMsg) {
      messages().append(text);
    }
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace ui_test
