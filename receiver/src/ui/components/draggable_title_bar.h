#pragma once

#include <QFrame>
#include <QPoint>

namespace ReceiverUi {

// The title bar of a frameless window: a left drag on it moves the window.
class DraggableTitleBar : public QFrame {
  Q_OBJECT

 public:
  explicit DraggableTitleBar(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint press_global_pos_;
  QPoint window_pos_at_press_;
};

}  // namespace ReceiverUi
