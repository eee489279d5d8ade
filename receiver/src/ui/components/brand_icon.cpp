#include "ui/components/brand_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ReceiverUi {

BrandIcon::BrandIcon(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void BrandIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = std::min(width(), height());
  const qreal ox = (width() - s) / 2.0;
  const qreal oy = (height() - s) / 2.0;
  const QColor blue(QStringLiteral("#0572E8"));

  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRoundedRect(QRectF(ox + 0.04 * s, oy + 0.04 * s, 0.92 * s, 0.92 * s), 0.18 * s, 0.18 * s);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(ox + 0.16 * s, oy + 0.245 * s, 0.68 * s, 0.52 * s), 0.145 * s, 0.145 * s);
  const QPointF c(ox + 0.335 * s, oy + 0.63 * s);
  painter.setBrush(blue);
  painter.drawEllipse(c, 0.05 * s, 0.05 * s);

  QPen pen(blue, 0.06 * s, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const qreal radius : {0.115 * s, 0.21 * s}) {
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
    painter.drawArc(box, 0, 90 * 16);
  }
}

}  // namespace ReceiverUi
