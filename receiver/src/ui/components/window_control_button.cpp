#include "ui/components/window_control_button.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace ReceiverUi {

WindowControlButton::WindowControlButton(int kind, QWidget* parent) : QPushButton(parent), kind_(kind) {
  setObjectName(kind_ == 1 ? QStringLiteral("closeButton") : QStringLiteral("titleButton"));
  // The style sheet's 32 px bounds replace this size once the button is polished.
  setFixedSize(36, 36);
}

void WindowControlButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

  const bool hot_close = kind_ == 1 && testAttribute(Qt::WA_UnderMouse);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(hot_close ? QColor(Qt::white) : QColor(QStringLiteral("#2C2C2C")), 2, Qt::SolidLine,
                      Qt::RoundCap, Qt::BevelJoin));
  const QPointF c = QRectF(rect()).center();
  if (kind_ == 1) {
    painter.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    painter.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
  } else {
    painter.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
  }
}

}  // namespace ReceiverUi
