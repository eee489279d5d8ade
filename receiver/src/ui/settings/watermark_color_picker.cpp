/*
 * Lets the user choose an opaque colour in a modal dialog: by mouse in a saturation/value square
 * and a hue strip, by hex or RGB entry, or from a row of presets. Valid input from any of these
 * ends in set_color(), which stores the colour in current_ and last_hue_ and then has
 * refresh_controls() write it back to the controls. The square and the strip do not know the
 * dialog: they report mouse picks through on_picked, while their setters stay silent. The spin
 * boxes do signal when set from code, so refreshing_ marks that time and the handlers for RGB, hue
 * and saturation/value return early.
 */
#include "ui/settings/watermark_color_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/components/window_components.h"

namespace ReceiverUi {

namespace {

// Rounds to nearest before clamping, so 127.5 gives 128. The clamp matters for drags, which can
// deliver positions outside the widget.
int round_clamped(double v, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

// HexRgb leaves out alpha, so the text is seven characters, the same form on_hex_edited() accepts.
QString upper_name(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

// The # selectors match object names set in the constructor and build_channel_row(); renaming one
// there silently drops its style.
const char* const kDialogStyleSheet =
    "QDialog#watermarkColorPicker { background: #F8FAFD; }"
    "QFrame#colorValuePanel { background: #EEF3F8; border: 0; border-radius: 14px; }"
    "QLabel#colorFieldLabel { color: #6E7886; font-size: 12px; font-weight: 700; }"
    "QLabel#colorChannelLabel { color: #536275; font-size: 13px; font-weight: 700; }"
    "QLabel#hexColorSwatch { min-width: 40px; max-width: 40px; min-height: 40px; max-height: 40px; "
    "border: 1px solid #CBD7E4; border-radius: 12px; }"
    "QLineEdit, QSpinBox { min-height: 40px; padding: 0 11px; border: 1px solid #D8E1EA; border-radius: "
    "10px; "
    "background: #FFFFFF; color: #172033; }"
    "QLineEdit { font-family: \"Cascadia Code\"; font-weight: 600; }"
    "QLineEdit:hover, QSpinBox:hover { border-color: #AFCFEB; background: #FFFFFF; }"
    "QLineEdit:focus, QSpinBox:focus { border-color: #2574E8; background: #FFFFFF; }"
    "QSpinBox::up-button, QSpinBox::down-button { width: 20px; border: 0; background: transparent; }"
    "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; }"
    "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; }"
    "QPushButton#colorPickerCancel, QPushButton#colorPickerApply { min-height: 38px; padding: 0 20px; "
    "border-radius: 12px; font-weight: 700; }"
    "QPushButton#colorPickerCancel { border: 0; background: transparent; color: #58677A; }"
    "QPushButton#colorPickerCancel:hover { background: #EDF3FA; color: #172033; }"
    "QPushButton#colorPickerApply { border: 0; background: #0572E8; color: #FFFFFF; }"
    "QPushButton#colorPickerApply:hover { background: #0064CB; }";

}  // namespace

// ---- ColorField ----

ColorField::ColorField(QWidget* parent) : QWidget(parent) {}

// The inset leaves room for the outline. Picking, marker and painting share this rectangle, which
// keeps the marker over the colour it stands for.
QRect ColorField::area() const { return rect().adjusted(1, 1, -1, -1); }

// Does not call on_picked, so the dialog can push a colour in without getting it back as a new
// pick.
void ColorField::set_hsv(int hue, int saturation, int value) {
  hue_ = std::clamp(hue, 0, 359);
  saturation_ = std::clamp(saturation, 0, 255);
  value_ = std::clamp(value, 0, 255);
  update();
}

// Maps a position to saturation (left to right) and value (bottom to top). Dividing by the width
// minus one lets the last pixel reach 255. In a widget 274 wide the area starts at 1 and is 272
// wide, so x = 137 gives 136 * 255 / 271, rounded to 128. The max() avoids dividing by zero when
// the area is one pixel wide.
void ColorField::pick_at(const QPoint& p) {
  const QRect a = area();
  if (a.isEmpty()) {
    return;
  }
  const int w = a.width();
  const int h = a.height();
  saturation_ = round_clamped((p.x() - a.left()) * 255.0 / std::max(w - 1, 1), 0, 255);
  // The last row inside the area. Screen y grows downwards, so the distance is measured up from
  // here to make the top row the brightest.
  const int bottom = a.top() + h - 1;
  value_ = round_clamped((bottom - p.y()) * 255.0 / std::max(h - 1, 1), 0, 255);
  update();
  if (on_picked) {
    on_picked(saturation_, value_);
  }
}

// The inverse of pick_at(), and it must change with it. Saturation 128 in an area 272 wide gives
// 271 * 128 / 255, rounded to 136, plus the left edge 1: x = 137 again.
QPoint ColorField::marker_centre() const {
  const QRect a = area();
  const int x = a.left() + static_cast<int>(std::lround(std::max(a.width() - 1, 1) * saturation_ / 255.0));
  const int y = a.top() + static_cast<int>(std::lround((1.0 - value_ / 255.0) * std::max(a.height() - 1, 1)));
  return QPoint(x, y);
}

void ColorField::mousePressEvent(QMouseEvent* event) { pick_at(event->pos()); }

// Qt keeps sending moves to the pressed widget when the pointer leaves it, so a drag past the edge
// stays pinned to the limit by the clamping in pick_at().
void ColorField::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    pick_at(event->pos());
  }
}

void ColorField::paintEvent(QPaintEvent*) {
  const QRect a = area();
  if (a.isEmpty()) {
    return;
  }
  // The image is built in physical pixels so that the gradient stays sharp on scaled screens: at a
  // ratio of 1.5 an area 272 wide is computed as 408 columns.
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(std::ceil(a.width() * ratio));
  const int h = static_cast<int>(std::ceil(a.height() * ratio));
  QImage image(w, h, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  for (int i = 0; i < h; ++i) {
    // Format_RGB32 stores one 32-bit value per pixel, which is what makes writing the row as QRgb
    // valid.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(i));
    // The same direction as pick_at(): row 0 has value 255 and the last row 0.
    const int v = round_clamped((1.0 - static_cast<double>(i) / std::max(h - 1, 1)) * 255.0, 0, 255);
    for (int j = 0; j < w; ++j) {
      const int s = round_clamped(j * 255.0 / std::max(w - 1, 1), 0, 255);
      line[j] = QColor::fromHsv(hue_, s, v, 255).rgb();
    }
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(a), 14, 14);
  painter.setClipPath(clip);
  painter.drawImage(a, image);
  // Clipping has to end before the outline and marker are drawn, or the outer half of the border
  // and a marker near an edge would be cut off.
  painter.setClipping(false);
  painter.setPen(QPen(QColor(QStringLiteral("#B9C7D8")), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(clip);

  const QPoint c = marker_centre();
  // A thin dark ring over a wider white one stays visible on both light and dark colours. The
  // brush is still empty, so the picked colour shows through.
  painter.setPen(QPen(Qt::white, 3));
  painter.drawEllipse(c, 7, 7);
  painter.setPen(QPen(QColor(QStringLiteral("#172033")), 1));
  painter.drawEllipse(c, 7, 7);
}

// ---- HueBar ----

HueBar::HueBar(QWidget* parent) : QWidget(parent) {}

// The wider side margins leave room for the marker line, which paintEvent() draws two pixels past
// each side.
QRect HueBar::area() const { return rect().adjusted(4, 1, -4, -1); }

void HueBar::set_hue(int hue) {
  hue_ = std::clamp(hue, 0, 359);
  update();
}

// Hue runs from 0 at the top to 359 at the bottom. In a bar 196 high the area has 194 rows
// starting at 1, so y = 97 gives 96 * 359 / 193, rounded to 179.
void HueBar::pick_at(const QPoint& p) {
  const QRect a = area();
  if (a.isEmpty()) {
    return;
  }
  hue_ = round_clamped((p.y() - a.top()) * 359.0 / std::max(a.height() - 1, 1), 0, 359);
  update();
  if (on_picked) {
    on_picked(hue_);
  }
}

// The inverse of pick_at(): hue 179 in 194 rows gives 96, plus the top edge 1, which is row 97
// again.
int HueBar::marker_row() const {
  const QRect a = area();
  return a.top() + static_cast<int>(std::lround(std::max(a.height() - 1, 1) * hue_ / 359.0));
}

void HueBar::mousePressEvent(QMouseEvent* event) { pick_at(event->pos()); }

void HueBar::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    pick_at(event->pos());
  }
}

void HueBar::paintEvent(QPaintEvent*) {
  const QRect a = area();
  if (a.isEmpty()) {
    return;
  }
  // Between neighbouring stops, 60 degrees apart, just one RGB channel changes, so plain linear
  // blending follows the hue circle. The last stop is 359 because QColor hues end there.
  QLinearGradient gradient(a.topLeft(), a.bottomLeft());
  const std::pair<qreal, int> stops[] = {{0.0, 0},    {0.17, 60},  {0.33, 120}, {0.5, 180},
                                         {0.67, 240}, {0.83, 300}, {1.0, 359}};
  for (const auto& [at, hue] : stops) {
    gradient.setColorAt(at, QColor::fromHsv(hue, 255, 255, 255));
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(a), 9, 9);
  painter.setClipPath(clip);
  painter.fillRect(a, gradient);
  painter.setClipping(false);
  painter.setPen(QPen(QColor(QStringLiteral("#B9C7D8")), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(clip);

  const int y = marker_row();
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(a.left() - 2, y, a.right() + 2, y);
  painter.setPen(QPen(QColor(QStringLiteral("#172033")), 1));
  painter.drawLine(a.left() - 2, y, a.right() + 2, y);
}

// ---- the dialog ----

QToolButton* make_preset_color_button(const QColor& color, QWidget* parent) {
  // The parent owns the button, and the caller connects the click.
  auto* button = new QToolButton(parent);
  button->setFixedSize(28, 28);
  button->setToolTip(upper_name(color));
  button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #FFFFFF; border-radius: 14px; "
                                       "background: %1; } QToolButton:hover { border: 2px solid #2574E8; }")
                            .arg(color.name()));
  return button;
}

QIcon load_color_picker_icon() {
  const QString path = image_path(QStringLiteral("ovix_logo.png"));
  return path.isEmpty() ? QIcon() : QIcon(path);
}

// Caption and spin box are created without a parent; they get one when the constructor adds the
// grid to the panel's layout.
QSpinBox* WatermarkColorPickerDialog::build_channel_row(QGridLayout* grid, int column, const QString& label) {
  auto* caption = new QLabel(label);
  caption->setObjectName(QStringLiteral("colorChannelLabel"));
  auto* spin = new QSpinBox;
  spin->setObjectName(QStringLiteral("colorChannel") + label);
  spin->setRange(0, 255);
  spin->setAlignment(Qt::AlignCenter);
  grid->addWidget(caption, 0, column);
  grid->addWidget(spin, 1, column);
  grid->setColumnStretch(column, 1);
  return spin;
}

WatermarkColorPickerDialog::WatermarkColorPickerDialog(const QColor& initial, QWidget* parent)
    : QDialog(parent) {
  // set_color() ignores invalid colours, so without this fallback an invalid start would leave the
  // controls unfilled.
  const QColor start = initial.isValid() ? initial : QColor(Qt::white);
  setObjectName(QStringLiteral("watermarkColorPicker"));
  setWindowTitle(QStringLiteral("调色板"));
  setWindowIcon(load_color_picker_icon());
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedWidth(460);
  setStyleSheet(QString::fromUtf8(kDialogStyleSheet));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 20, 22, 18);
  layout->setSpacing(16);

  auto* picking = new QWidget(this);
  auto* picking_layout = new QHBoxLayout(picking);
  picking_layout->setContentsMargins(0, 0, 0, 0);
  picking_layout->setSpacing(9);
  field_ = new ColorField(picking);
  field_->setMinimumSize(274, 196);
  field_->setCursor(Qt::CrossCursor);
  hue_bar_ = new HueBar(picking);
  hue_bar_->setFixedWidth(24);
  hue_bar_->setMinimumHeight(196);
  hue_bar_->setCursor(Qt::PointingHandCursor);
  picking_layout->addWidget(field_, 1);
  picking_layout->addWidget(hue_bar_, 0);
  layout->addWidget(picking);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("colorValuePanel"));
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(14, 14, 14, 14);
  panel_layout->setSpacing(14);
  auto* hex_row = new QHBoxLayout;
  hex_row->setContentsMargins(0, 0, 0, 0);
  hex_row->setSpacing(10);
  swatch_ = new QLabel(panel);
  swatch_->setObjectName(QStringLiteral("hexColorSwatch"));
  swatch_->setToolTip(QStringLiteral("当前颜色"));
  hex_edit_ = new QLineEdit(panel);
  hex_edit_->setObjectName(QStringLiteral("hexColorEdit"));
  // Room for '#' and six digits.
  hex_edit_->setMaxLength(7);
  hex_edit_->setPlaceholderText(QStringLiteral("#FFFFFF"));
  hex_row->addWidget(swatch_, 0);
  hex_row->addWidget(hex_edit_, 1);
  panel_layout->addLayout(hex_row);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  red_ = build_channel_row(grid, 0, QStringLiteral("R"));
  green_ = build_channel_row(grid, 1, QStringLiteral("G"));
  blue_ = build_channel_row(grid, 2, QStringLiteral("B"));
  panel_layout->addLayout(grid);
  layout->addWidget(panel);

  auto* presets = new QWidget(this);
  auto* preset_layout = new QHBoxLayout(presets);
  preset_layout->setContentsMargins(0, 0, 0, 0);
  preset_layout->setSpacing(10);
  auto* preset_caption = new QLabel(QStringLiteral("常用色"), presets);
  preset_caption->setObjectName(QStringLiteral("colorFieldLabel"));
  preset_layout->addWidget(preset_caption);
  for (const char* name : {"#FFFFFF", "#172033", "#0572E8", "#2E9B65", "#D97706", "#D14343", "#7C3AED"}) {
    const QColor preset(QString::fromLatin1(name));
    QToolButton* button = make_preset_color_button(preset, presets);
    // The preset is captured by value because the loop variable is gone by the time of the click.
    connect(button, &QToolButton::clicked, this, [this, preset] { set_color(preset); });
    preset_layout->addWidget(button);
  }
  preset_layout->addStretch();
  layout->addWidget(presets);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 2, 0, 0);
  buttons->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("colorPickerCancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* apply = new QPushButton(QStringLiteral("应用"), this);
  apply->setObjectName(QStringLiteral("colorPickerApply"));
  apply->setDefault(true);
  // Applying and cancelling just close the dialog with a result. Cancelling does not restore
  // current_, so a caller has to check the result before using the colour.
  connect(apply, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(cancel);
  buttons->addWidget(apply);
  layout->addLayout(buttons);

  field_->on_picked = [this](int s, int v) { on_saturation_value_picked(s, v); };
  hue_bar_->on_picked = [this](int h) { on_hue_picked(h); };
  for (QSpinBox* spin : {red_, green_, blue_}) {
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { on_rgb_changed(); });
  }
  // editingFinished comes on Enter or loss of focus, not on each key, so a half-typed value is not
  // rejected while the user is still typing.
  connect(hex_edit_, &QLineEdit::editingFinished, this, [this] { on_hex_edited(); });

  // Has to come last, since it writes to every control created above.
  set_color(start);
}

WatermarkColorPickerDialog::~WatermarkColorPickerDialog() {
  // The children outlive this part of the dialog; a focus loss while they go would otherwise
  // report an edit to a dialog that is already half destroyed.
  for (QObject* input : {static_cast<QObject*>(hex_edit_), static_cast<QObject*>(red_),
                         static_cast<QObject*>(green_), static_cast<QObject*>(blue_)}) {
    disconnect(input, nullptr, this, nullptr);
  }
  field_->on_picked = nullptr;
  hue_bar_->on_picked = nullptr;
}

// The single place where the colour changes. Alpha is forced to 255. Choosing #808080 after a
// colour of hue 210 keeps last_hue_ at 210 and stores saturation 0 and value 128.
void WatermarkColorPickerDialog::set_color(const QColor& c) {
  if (!c.isValid()) {
    return;
  }
  // Greys have no hue (-1); keeping the last one leaves the field and bar where they were.
  if (c.hsvHue() >= 0) {
    last_hue_ = c.hsvHue();
  }
  current_ = QColor::fromHsv(last_hue_, c.hsvSaturation(), c.value(), 255);
  refresh_controls();
}

void WatermarkColorPickerDialog::refresh_controls() {
  // Each setValue() that changes a box signals at once. Going from white to #172033, red would
  // become 23 while green and blue still read 255, and without the flag on_rgb_changed() would
  // take that mixture as the new colour.
  refreshing_ = true;
  field_->set_hsv(last_hue_, current_.hsvSaturation(), current_.value());
  hue_bar_->set_hue(last_hue_);
  red_->setValue(current_.red());
  green_->setValue(current_.green());
  blue_->setValue(current_.blue());
  const QString name = upper_name(current_);
  hex_edit_->setText(name);
  swatch_->setStyleSheet(QStringLiteral("QLabel#hexColorSwatch { min-width: 40px; max-width: 40px; "
                                        "min-height: 40px; max-height: 40px; border: 1px solid #CBD7E4; "
                                        "border-radius: 12px; background: %1; }")
                             .arg(name));
  refreshing_ = false;
}

void WatermarkColorPickerDialog::on_hue_picked(int hue) {
  if (refreshing_) {
    return;
  }
  // On a grey, a new hue changes no RGB value, but storing it still moves the bar and recolours
  // the field, ready for the next saturation pick.
  last_hue_ = hue;
  set_color(QColor::fromHsv(hue, current_.hsvSaturation(), current_.value(), 255));
}

void WatermarkColorPickerDialog::on_saturation_value_picked(int saturation, int value) {
  if (refreshing_) {
    return;
  }
  // Uses last_hue_, so dragging out of grey returns to the hue the bar shows.
  set_color(QColor::fromHsv(last_hue_, saturation, value, 255));
}

void WatermarkColorPickerDialog::on_rgb_changed() {
  if (refreshing_) {
    return;
  }
  set_color(QColor(red_->value(), green_->value(), blue_->value(), 255));
}

void WatermarkColorPickerDialog::on_hex_edited() {
  QString text = hex_edit_->text().trimmed();
  if (!text.startsWith(QLatin1Char('#'))) {
    text.prepend(QLatin1Char('#'));
  }
  const QColor parsed(text);
  // The length test is needed because QColor also accepts shorter forms such as #FFF. Those, like
  // unreadable text, are replaced by the current colour's name. Six digits without '#' pass, as it
  // was added above.
  if (parsed.isValid() && text.size() == 7) {
    set_color(parsed);
  } else {
    refresh_controls();
  }
}

}  // namespace ReceiverUi
