/*
 * Composes the watermark text from the settings and tiles it, rotated, into a pixmap that the
 * label shows. The view lies over its parent and follows its size through an event filter.
 * Construction, a parent resize and a settings change all lead to render_watermark(), which reads
 * the settings afresh and either draws or hides the label. The cast time is taken once, at
 * construction, so later redraws keep it.
 */
#include "ui/player/watermark_view.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "config/config_manager.h"

namespace ovix_receivers::ui::player {

int parse_setting_int(const QString& text, int fallback, int minimum, int maximum) {
  static const QRegularExpression number(QStringLiteral("-?\\d+"));
  const QRegularExpressionMatch match = number.match(text);
  // The match may lie anywhere in the text and stops at the first non-digit, so "12.7" gives 12.
  if (!match.hasMatch()) return fallback;
  bool ok = false;
  const int value = match.captured(0).toInt(&ok, 10);
  // Digits beyond the int range end here: for opacity "99999999999" gives the fallback 25, while
  // "500" is clamped to 100.
  if (!ok) return fallback;
  return std::clamp(value, minimum, maximum);
}

QString watermark_text(const config::ReceiverSettings& settings, const QDateTime& cast_time,
                       const QString& sender_name, const QString& receiver_name) {
  if (!settings.watermark_enabled) return {};
  QStringList lines;
  if (settings.watermark_include_cast_time && cast_time.isValid()) {
    lines << cast_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  if (settings.watermark_include_sender_name && !sender_name.isEmpty()) lines << sender_name;
  // Trimmed before the test, so a name of spaces alone adds no blank line.
  const QString receiver = receiver_name.trimmed();
  if (settings.watermark_include_receiver_name && !receiver.isEmpty()) lines << receiver;
  const QString custom = settings.watermark_custom_text.trimmed();
  if (settings.watermark_include_custom_text && !custom.isEmpty()) lines << custom;
  return lines.join(QLatin1Char('\n'));
}

WatermarkView::WatermarkView(const QString& sender_name, QWidget* parent)
    : QLabel(parent), sender_name_(sender_name.trimmed()), cast_time_(QDateTime::currentDateTime()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setStyleSheet(QStringLiteral("background: transparent;"));
  if (parent) {
    // The parent's layout does not manage this label, so its size has to be copied now and on each
    // resize event.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  connect(&config::ConfigManager::instance(), &config::ConfigManager::receiverSettingsChanged, this,
          &WatermarkView::render_watermark);
  render_watermark();
}

WatermarkView::~WatermarkView() = default;

QString WatermarkView::watermark_text() const {
  auto& config = config::ConfigManager::instance();
  return player::watermark_text(config.receiverSettings(), cast_time_, sender_name_, config.deviceName());
}

bool WatermarkView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    render_watermark();
  }
  // The event is passed on to the base class rather than consumed, so the parent still handles its
  // own resize.
  return QLabel::eventFilter(watched, event);
}

void WatermarkView::render_watermark() {
  const QString text = watermark_text();
  // The label is hidden but stays alive; a later settings change or resize can bring it back
  // through show() below.
  if (text.isEmpty() || width() <= 0 || height() <= 0) {
    clear();
    hide();
    return;
  }
  const config::ReceiverSettings settings = config::ConfigManager::instance().receiverSettings();
  const int font_size = parse_setting_int(settings.watermark_font_size, 14, 6, 96);
  const int horizontal = parse_setting_int(settings.watermark_horizontal_spacing, 96, 0, 4096);
  const int vertical = parse_setting_int(settings.watermark_vertical_spacing, 72, 0, 4096);
  const int rotation = parse_setting_int(settings.watermark_rotation, -28, -360, 360);
  const int opacity = parse_setting_int(settings.watermark_opacity, 25, 0, 100);

  QColor colour(settings.watermark_text_color);
  if (!colour.isValid()) colour = Qt::white;
  colour.setAlphaF(opacity / 100.0);

  const qreal ratio = devicePixelRatioF();
  // The pixmap is sized in device pixels and rounded up so that no edge stays uncovered: a width
  // of 1001 at ratio 1.5 gives 1502. Once the ratio is set on it, drawing uses widget coordinates.
  QPixmap pixmap(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);

  QFont font;
  // The named family first; the installed CJK font draws the Chinese texts where it is missing.
  font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(font_size);
  const QFontMetrics metrics(font);
  const QStringList lines = text.split(QLatin1Char('\n'));
  int block_width = 0;
  for (const QString& line : lines) block_width = std::max(block_width, metrics.horizontalAdvance(line));
  const int block_height = std::max(1, static_cast<int>(lines.size()) * metrics.lineSpacing());

  // Steps of at least 1 keep the loops below advancing.
  const int column_step = std::max(1, block_width + horizontal);
  const int row_step = std::max(1, block_height + vertical);
  // Tiles turn about their own top-left corner, so some that start outside the view reach into it.
  // The diagonal is the margin on each side: 1920x1080 gives 2203.
  const int reach = static_cast<int>(std::ceil(std::hypot(width(), height())));

  QPainter painter(&pixmap);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  painter.setFont(font);
  painter.setPen(colour);
  for (int y = -reach; y < height() + reach; y += row_step) {
    for (int x = -reach; x < width() + reach; x += column_step) {
      painter.save();
      painter.translate(x, y);
      // Positive angles turn clockwise in Qt, so the fallback of -28 makes the text rise to the
      // right. save() and restore() keep one tile's shift and rotation from adding to the next.
      painter.rotate(rotation);
      painter.drawText(QRect(0, 0, block_width, block_height), Qt::AlignLeft | Qt::TextWordWrap, text);
      painter.restore();
    }
  }
  // Painting has to end before the pixmap is handed to the label.
  painter.end();
  setPixmap(pixmap);
  show();
  raise();
}

}  // namespace ovix_receivers::ui::player
