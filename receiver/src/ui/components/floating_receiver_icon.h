#pragma once

#include <QWidget>

namespace ReceiverUi {

// The floating card's glyph: kind 0 the receiver, kind 1 the disconnect prompt.
// An SVG beside the program replaces the built-in vector drawing.
class FloatingReceiverIcon : public QWidget {
  Q_OBJECT

 public:
  explicit FloatingReceiverIcon(int kind, QWidget* parent = nullptr);

  int kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int kind_;
};

}  // namespace ReceiverUi
