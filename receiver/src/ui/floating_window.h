#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QStackedLayout;

namespace ReceiverUi {

class RoundedFrame;

// Always-on-top status card at the top right: idle (address), casting, and the disconnect
// prompt while the pointer is on its icon; a click on the icon asks to end every cast.
class FloatingWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FloatingWindow(QWidget* parent = nullptr);

  void set_casting(bool casting);
  void set_ip_address(const QString& ip);
  void place_top_right();
  void restore_topmost();

  bool is_casting() const { return casting; }
  bool is_prompt_shown() const { return casting && hovering_icon; }
  QString title_text() const;
  QString caption_text() const;
  bool is_over_icon(const QPoint& p) const;

  // The fixed title of the idle card.
  static QString idle_title();

 signals:
  void sig_kickout_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh_labels();

  RoundedFrame* card = nullptr;
  QFrame* icon_frame = nullptr;
  QStackedLayout* icon_stack = nullptr;
  QLabel* title_label = nullptr;
  QLabel* caption_label = nullptr;
  QString ip_text;
  QPoint press_global_pos;
  QPoint window_pos_at_press;
  bool casting = false;
  bool icon_press_armed = false;
  bool hovering_icon = false;
};

}  // namespace ReceiverUi
