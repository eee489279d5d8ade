#pragma once

#include <QPushButton>

namespace ReceiverUi {

// Minimise (kind 0) or close (kind 1) button of a frameless window.
class WindowControlButton : public QPushButton {
  Q_OBJECT

 public:
  explicit WindowControlButton(int kind, QWidget* parent = nullptr);

  int kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int kind_;
};

}  // namespace ReceiverUi
