#pragma once
// One player's black area: for the kinds that carry video a render widget with the watermark
// over it, for the AirPlay kinds without video nothing.
#include <QWidget>
#include <cstdint>

#include "media/player_type.h"

namespace ovix_receivers::media {
class PlayerManager;
}

namespace ovix_receivers::ui::player {

class VideoRenderWidget;
class WatermarkView;

class PlayerViewWidget : public QWidget {
  Q_OBJECT

 public:
  PlayerViewWidget(media::PlayerManager* player_manager, uint32_t player_id, const QString& sender_name,
                   media::PlayerType type, QWidget* parent);
  ~PlayerViewWidget() override;

  // Hands the renderer to the player; false when the player has none to take it.
  bool attach_renderer();
  void detach_renderer();

  uint32_t player_id() const { return player_id_; }
  VideoRenderWidget* render_widget() const { return render_widget_; }
  WatermarkView* watermark() const { return watermark_; }
  bool attached() const { return attached_; }

 private:
  media::PlayerManager* player_manager_;
  uint32_t player_id_;
  VideoRenderWidget* render_widget_ = nullptr;
  WatermarkView* watermark_ = nullptr;
  bool attached_ = false;
};

}  // namespace ovix_receivers::ui::player
