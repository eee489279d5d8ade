#pragma once

#include <QPushButton>

namespace ReceiverUi {

// A connection-method tab; its owner sets the dynamic property "selected" and re-polishes it.
class ProtocolButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ProtocolButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ReceiverUi
