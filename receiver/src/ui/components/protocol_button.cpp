#include "ui/components/protocol_button.h"

#include <QPainter>
#include <QVariant>

namespace ReceiverUi {

ProtocolButton::ProtocolButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("methodButton"));
}

void ProtocolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool selected = property("selected").toBool();
  painter.setPen(Qt::NoPen);
  QColor brush;
  if (selected) {
    painter.setBrush(QColor(28, 87, 130, 36));
    painter.drawRoundedRect(r.adjusted(2, 4, -2, 0), 10, 10);
    r.adjust(0, 0, 0, -4);
    brush = QColor(QStringLiteral("#FFFFFF"));
  } else {
    brush = QColor(isDown() ? QStringLiteral("#E5EDF5") : QStringLiteral("#EEF3F8"));
  }
  painter.setBrush(brush);
  painter.drawRoundedRect(r, 10, 10);
  painter.setFont(font());
  painter.setPen(QColor(selected ? QStringLiteral("#0878C8") : QStringLiteral("#111820")));
  painter.drawText(r, Qt::AlignCenter, text());
}

}  // namespace ReceiverUi
