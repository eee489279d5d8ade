#pragma once

#include <QFrame>
#include <QString>

namespace ReceiverUi {

// The connection QR tile: the style sheet draws the tile, the code is drawn on top of it.
class QrCodeWidget : public QFrame {
  Q_OBJECT

 public:
  explicit QrCodeWidget(QString text = QString(), QWidget* parent = nullptr);

  void set_text(const QString& text);
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace ReceiverUi
