#pragma once

#include <QWidget>

namespace ReceiverUi {

// The brand glyph: a blue rounded square holding a screen with a cast signal.
class BrandIcon : public QWidget {
  Q_OBJECT

 public:
  explicit BrandIcon(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ReceiverUi
