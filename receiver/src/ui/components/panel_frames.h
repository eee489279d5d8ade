#pragma once

#include <QFrame>

namespace ReceiverUi {

// The address side of the connect card: white, a thin right edge and a blue accent bar.
class AccentCodeArea : public QFrame {
  Q_OBJECT

 public:
  explicit AccentCodeArea(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A frame the style sheet rounds and fills by its object name.
class RoundedFrame : public QFrame {
  Q_OBJECT

 public:
  explicit RoundedFrame(QWidget* parent = nullptr);
};

// The connect card behind the address and the QR tile.
class ConnectCardFrame : public QFrame {
  Q_OBJECT

 public:
  explicit ConnectCardFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The panel holding the connection-method tabs and their instruction.
class MethodGuideFrame : public QFrame {
  Q_OBJECT

 public:
  explicit MethodGuideFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ReceiverUi
