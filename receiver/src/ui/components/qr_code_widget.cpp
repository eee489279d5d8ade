#include "ui/components/qr_code_widget.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>
#include <algorithm>
#include <exception>

namespace ReceiverUi {

QrCodeWidget::QrCodeWidget(QString text, QWidget* parent) : QFrame(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("qrTile"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrCodeWidget::set_text(const QString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  update();
}

void QrCodeWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (text_.isEmpty()) {
    return;
  }
  try {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(4);
    // Width and height 0 ask for the natural size; the quiet zone is part of the matrix.
    const ZXing::BitMatrix matrix = writer.encode(text_.toUtf8().toStdString(), 0, 0);
    const int cols = matrix.width();
    const int rows = matrix.height();
    const int longest = std::max(cols, rows);
    if (longest <= 0) {
      return;
    }
    const int module = (std::min(width(), height()) - 12) / longest;
    if (module < 1) {
      return;
    }
    const QPoint centre = rect().center();
    const int left = centre.x() - (module * cols) / 2;
    const int top = centre.y() - (module * rows) / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#172033")));
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        if (matrix.get(j, i)) {
          painter.drawRect(left + j * module, top + i * module, module, module);
        }
      }
    }
  } catch (const std::exception&) {
    // A text the encoder refuses (too long for a QR code) leaves the tile empty.
  }
}

}  // namespace ReceiverUi
