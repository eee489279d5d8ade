#include "ui/components/toggle_switch.h"

#include <QMouseEvent>
#include <QPainter>

namespace ReceiverUi {

ToggleSwitch::ToggleSwitch(bool checked, QWidget* parent) : QWidget(parent), checked_(checked) {
  setFixedSize(54, 28);
  setCursor(Qt::PointingHandCursor);
}

void ToggleSwitch::set_on_toggled(std::function<void(bool)> callback) { on_toggled_ = std::move(callback); }

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  checked_ = !checked_;
  update();
  if (on_toggled_) {
    on_toggled_(checked_);
  }
  event->accept();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(checked_ ? QStringLiteral("#0C83E8") : QStringLiteral("#C8D2DF")));
  painter.drawRoundedRect(QRectF(0, 0, 54, 28), 14, 14);
  painter.setBrush(QColor(QStringLiteral("#ffffff")));
  painter.drawEllipse(QPointF(checked_ ? 40 : 14, 14), 10, 10);
}

}  // namespace ReceiverUi
