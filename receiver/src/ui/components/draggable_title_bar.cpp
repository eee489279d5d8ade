#include "ui/components/draggable_title_bar.h"

#include <QMouseEvent>

namespace ReceiverUi {

DraggableTitleBar::DraggableTitleBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("titleBar"));
}

void DraggableTitleBar::mousePressEvent(QMouseEvent* event) {
  QWidget* top = window();
  if (event->button() != Qt::LeftButton || top == nullptr) {
    QFrame::mousePressEvent(event);
    return;
  }
  press_global_pos_ = event->globalPos();
  window_pos_at_press_ = top->pos();
  event->accept();
}

void DraggableTitleBar::mouseMoveEvent(QMouseEvent* event) {
  QWidget* top = window();
  // (0, 0) doubles as "no drag pending", so a press at the screen's very corner starts none.
  if ((event->buttons() & Qt::LeftButton) && !press_global_pos_.isNull() && top != nullptr) {
    top->move(window_pos_at_press_ + (event->globalPos() - press_global_pos_));
    event->accept();
    return;
  }
  QFrame::mouseMoveEvent(event);
}

void DraggableTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  press_global_pos_ = QPoint(0, 0);
  QFrame::mouseReleaseEvent(event);
}

}  // namespace ReceiverUi
