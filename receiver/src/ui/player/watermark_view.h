#pragma once
// The text watermark over one cast's picture: cast time, sender and receiver names and a custom
// text, tiled at an angle over the whole view. Drawn once into a pixmap per size or settings
// change, so it costs nothing per video frame.
#include <QDateTime>
#include <QLabel>
#include <QString>

#include "config/receiver_settings.h"

namespace ovix_receivers::ui::player {

// The first whole number in the text, clamped to [minimum, maximum]; fallback when there is
// none or it does not fit an int ("72 px" gives 72, "-28" gives -28).
int parse_setting_int(const QString& text, int fallback, int minimum, int maximum);

// The watermark's lines joined with line feeds; empty when the watermark is off or no line is on.
QString watermark_text(const config::ReceiverSettings& settings, const QDateTime& cast_time,
                       const QString& sender_name, const QString& receiver_name);

class WatermarkView : public QLabel {
  Q_OBJECT

 public:
  WatermarkView(const QString& sender_name, QWidget* parent);
  ~WatermarkView() override;

  QString sender_name() const { return sender_name_; }
  QDateTime cast_time() const { return cast_time_; }
  QString watermark_text() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render_watermark();

  QString sender_name_;
  QDateTime cast_time_;
};

}  // namespace ovix_receivers::ui::player
