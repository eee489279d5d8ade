#pragma once

#include <QWidget>
#include <functional>

namespace ReceiverUi {

// An on/off switch; its state changes only by a left click and reaches the owner through the callback.
class ToggleSwitch : public QWidget {
  Q_OBJECT

 public:
  explicit ToggleSwitch(bool checked = false, QWidget* parent = nullptr);

  void set_on_toggled(std::function<void(bool)> callback);
  bool is_checked() const { return checked_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool checked_;
  std::function<void(bool)> on_toggled_;
};

}  // namespace ReceiverUi
