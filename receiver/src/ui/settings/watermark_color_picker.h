/*
 * Declares the parts of a colour dialog: a field for saturation and value, a bar for hue, and the
 * dialog that holds both along with a hex box, a swatch and three spin boxes. The field and the
 * bar hand a pick on through the callback in on_picked, while the dialog keeps a single QColor as
 * the current colour. Preset buttons and the picker icon come from two free functions.
 */
#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <functional>

class QLabel;
class QLineEdit;
class QSpinBox;
class QGridLayout;
class QToolButton;

namespace ReceiverUi {

// Saturation (to the right) and value (upwards) field for one hue.
class ColorField : public QWidget {
  Q_OBJECT

 public:
  explicit ColorField(QWidget* parent = nullptr);

  void pick_at(const QPoint& point);
  void set_hsv(int hue, int saturation, int value);
  int hue() const { return hue_; }
  int saturation() const { return saturation_; }
  int value() const { return value_; }
  QPoint marker_centre() const;

  // Empty until somebody sets it, and calling an empty std::function throws.
  std::function<void(int saturation, int value)> on_picked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect area() const;

  int hue_ = 0;
  int saturation_ = 0;
  // Saturation 0 with value 255 is white, the top left corner of the field.
  int value_ = 255;
};

// Vertical hue bar, hue 0 at the top and 359 at the bottom.
class HueBar : public QWidget {
  Q_OBJECT

 public:
  explicit HueBar(QWidget* parent = nullptr);

  void pick_at(const QPoint& point);
  void set_hue(int hue);
  int hue() const { return hue_; }
  int marker_row() const;

  std::function<void(int hue)> on_picked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect area() const;

  int hue_ = 0;
};

// The modal dialog in which the watermark text colour is chosen.
class WatermarkColorPickerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WatermarkColorPickerDialog(const QColor& initial, QWidget* parent = nullptr);
  ~WatermarkColorPickerDialog() override;

  QColor color() const { return current_; }
  void set_color(const QColor& color);
  void refresh_controls();

 private:
  QSpinBox* build_channel_row(QGridLayout* grid, int column, const QString& label);
  void on_hue_picked(int hue);
  void on_saturation_value_picked(int saturation, int value);
  void on_rgb_changed();
  void on_hex_edited();

  QColor current_;
  // QColor gives hue -1 for greys, so a hue cannot always be read back from current_.
  int last_hue_ = 0;
  // QSpinBox::setValue emits valueChanged for changes made in code too, not only for typed ones.
  bool refreshing_ = false;
  ColorField* field_ = nullptr;
  HueBar* hue_bar_ = nullptr;
  QLabel* swatch_ = nullptr;
  QLineEdit* hex_edit_ = nullptr;
  QSpinBox* red_ = nullptr;
  QSpinBox* green_ = nullptr;
  QSpinBox* blue_ = nullptr;
};

QToolButton* make_preset_color_button(const QColor& color, QWidget* parent);
QIcon load_color_picker_icon();

}  // namespace ReceiverUi
