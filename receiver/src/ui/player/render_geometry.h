#pragma once
// Where a picture and the sender's cursor go inside a render widget; pure arithmetic, so the
// widget and its tests share one definition.
#include <QRect>
#include <QSize>

namespace ovix_receivers::ui::player {

// The picture's place in the widget, in widget coordinates. aspect_setting 1 (automatic
// adjustment) stretches a picture whose shape is within 18 % of the widget's; every other
// value keeps the picture's shape with black bars. Empty when either size is not positive.
QRect video_rect_for(const QSize& picture, const QSize& widget, int aspect_setting);

// The cursor label's geometry: the image scaled by video width / picture width in both
// directions (at least 1 x 1), its top-left corner at the cursor position scaled the same way.
QRect cursor_label_rect(const QRect& video, const QSize& picture, const QSize& image, int cursor_x,
                        int cursor_y);

}  // namespace ovix_receivers::ui::player
