#pragma once
// The receiver settings, edited as a whole by the settings window and stored as a whole.
#include <QString>

namespace ovix_receivers::config {

struct ReceiverSettings {
  bool takeover_mode_enabled = false;
  int display_aspect_ratio = 0;  // 0 source picture unchanged, 1 automatic adjustment
  int decoder_mode = 0;          // 0 software, 1 hardware
  bool watermark_enabled = true;
  QString watermark_vertical_spacing = QStringLiteral("72 px");
  QString watermark_horizontal_spacing = QStringLiteral("96 px");
  QString watermark_rotation = QStringLiteral("-28");
  QString watermark_font_size = QStringLiteral("14 px");
  QString watermark_opacity = QStringLiteral("25%");
  bool watermark_include_cast_time = true;
  bool watermark_include_sender_name = true;
  bool watermark_include_receiver_name = false;
  bool watermark_include_custom_text = false;
  QString watermark_custom_text;
  QString watermark_text_color = QStringLiteral("#FFFFFF");
};

}  // namespace ovix_receivers::config
