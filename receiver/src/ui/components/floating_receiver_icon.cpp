#include "ui/components/floating_receiver_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>

#include "ui/components/window_components.h"

namespace ReceiverUi {

FloatingReceiverIcon::FloatingReceiverIcon(int kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setFixedSize(48, 48);
}

void FloatingReceiverIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

  const QString file =
      kind_ == 1 ? QStringLiteral("floating_disconnect.svg") : QStringLiteral("floating_receiver.svg");
  const QString path = image_path(file);
  if (!path.isEmpty()) {
    QSvgRenderer svg(path);
    if (svg.isValid()) {
      svg.render(&painter, QRectF(rect()));
      return;
    }
  }

  const qreal k = std::min(width(), height()) / 48.0;
  painter.translate((width() - 48 * k) / 2.0, (height() - 48 * k) / 2.0);
  painter.scale(k, k);
  const QColor blue(QStringLiteral("#2574E8"));

  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawEllipse(QPointF(24, 24), 19, 19);

  QPainterPath arc;
  arc.moveTo(14.2, 17.8);
  arc.cubicTo(19.5, 10.6, 27.8, 8.5, 33, 12.6);
  painter.setPen(QPen(QColor(255, 255, 255, 112), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(arc);

  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(14, 17, 20, 14), 5, 5);

  QPen wave(blue, 2.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(wave);
  painter.setBrush(Qt::NoBrush);
  QPainterPath small_wave;
  small_wave.moveTo(18.5, 26.5);
  small_wave.cubicTo(21.2, 26.5, 23.4, 28.7, 23.4, 31.4);
  painter.drawPath(small_wave);
  QPainterPath large_wave;
  large_wave.moveTo(18.5, 23);
  large_wave.cubicTo(23.1, 23, 26.9, 26.8, 26.9, 31.4);
  painter.drawPath(large_wave);

  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawEllipse(QPointF(18.5, 30.9), 1.7, 1.7);

  if (kind_ == 1) {
    painter.setPen(QPen(Qt::white, 3.3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(QPointF(15.5, 32.5), QPointF(32.5, 15.5));
  }
}

}  // namespace ReceiverUi
