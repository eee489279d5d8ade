/*
 * Computes where the picture sits in its widget and where the cursor label goes, touching no
 * widget; the rectangle from the first calculation is an input of the second.
 */
#include "ui/player/render_geometry.h"

#include <algorithm>
#include <cmath>

namespace ovix_receivers::ui::player {

namespace {
// Half away from zero, also for the negative cursor positions a sender may give.
int round_away(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

QRect video_rect_for(const QSize& picture, const QSize& widget, int aspect_setting) {
  if (picture.width() <= 0 || picture.height() <= 0 || widget.width() <= 0 || widget.height() <= 0) return {};
  const double a = static_cast<double>(picture.width()) / picture.height();
  const double w = static_cast<double>(widget.width()) / widget.height();
  // A 1600x1000 picture in a 1920x1080 widget gives 1.6 / 1.778 = 0.9 and is stretched; a 4:3 one
  // gives 0.75 and keeps its bars.
  if (aspect_setting == 1 && std::fabs(a / w - 1.0) <= 0.18) return QRect(QPoint(0, 0), widget);
  // A picture wider than the widget fills the width: 1920x1080 in 1000x1000 gets h = 562 and
  // starts at y = 219.
  if (a > w) {
    const int h = static_cast<int>(widget.width() / a);
    return QRect(0, (widget.height() - h) / 2, widget.width(), h);
  }
  const int v = static_cast<int>(widget.height() * a);
  return QRect((widget.width() - v) / 2, 0, v, widget.height());
}

QRect cursor_label_rect(const QRect& video, const QSize& picture, const QSize& image, int cursor_x,
                        int cursor_y) {
  if (picture.width() <= 0 || video.isEmpty()) return {};
  const double s = static_cast<double>(video.width()) / picture.width();
  const int w = std::max(1, round_away(image.width() * s));
  const int h = std::max(1, round_away(image.height() * s));
  return QRect(round_away(cursor_x * s) + video.x(), round_away(cursor_y * s) + video.y(), w, h);
}

}  // namespace ovix_receivers::ui::player
