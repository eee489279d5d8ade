#include "ui/components/panel_frames.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ReceiverUi {

AccentCodeArea::AccentCodeArea(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("codeArea"));
  setAttribute(Qt::WA_StyledBackground, false);
}

void AccentCodeArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -0.5, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QStringLiteral("#FFFFFF")));
  painter.drawRoundedRect(r, 17, 17);

  QPainterPath edge;
  edge.moveTo(r.right() - 17, r.top());
  edge.quadTo(QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + 17));
  edge.lineTo(r.right(), r.bottom() - 17);
  edge.quadTo(QPointF(r.right(), r.bottom()), QPointF(r.right() - 17, r.bottom()));
  painter.setPen(QPen(QColor(QStringLiteral("#0653a5")), 0.1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(edge);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QStringLiteral("#1684C5")));
  painter.drawRoundedRect(QRectF(0, 52, 5, std::max(height() - 104, 0)), 2.5, 2.5);
}

RoundedFrame::RoundedFrame(QWidget* parent) : QFrame(parent) {}

ConnectCardFrame::ConnectCardFrame(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_StyledBackground, false);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ConnectCardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(QStringLiteral("#0053AA")), 0.1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(QColor(QStringLiteral("#F6FCFF")));
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
}

MethodGuideFrame::MethodGuideFrame(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_StyledBackground, false);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void MethodGuideFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(rect(), QColor(QStringLiteral("#F9FAFD")));
  painter.setPen(QPen(QColor(QStringLiteral("#C6D0DA")), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(QColor(QStringLiteral("#FFFFFF")));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

}  // namespace ReceiverUi
