/*
 * Builds the view of one player and ties its render widget to the player manager. The constructor
 * makes the widget and its watermark for the pushed and URL kinds; attach_renderer later hands the
 * widget to the manager and detach_renderer takes it back.
 */
#include "ui/player/player_view_widget.h"

#include <QVBoxLayout>

#include "media/player_manager.h"
#include "ui/player/video_render_widget.h"
#include "ui/player/watermark_view.h"

namespace ovix_receivers::ui::player {

PlayerViewWidget::PlayerViewWidget(media::PlayerManager* player_manager, uint32_t player_id,
                                   const QString& sender_name, media::PlayerType type, QWidget* parent)
    : QWidget(parent), player_manager_(player_manager), player_id_(player_id) {
  setStyleSheet(QStringLiteral("background: #000000;"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (type == media::kPlayerPushed || type == media::kPlayerUrl) {
    render_widget_ = new VideoRenderWidget(this);
    layout->addWidget(render_widget_);
    watermark_ = new WatermarkView(sender_name, render_widget_);
  }
}

// Runs before Qt deletes the child widgets, so the manager is told to drop the renderer while it
// still exists.
PlayerViewWidget::~PlayerViewWidget() { detach_renderer(); }

bool PlayerViewWidget::attach_renderer() {
  if (attached_) return true;
  // A view without a render widget skips the hand-over and still counts as attached.
  if (render_widget_ && !player_manager_->set_renderer(player_id_, render_widget_)) return false;
  attached_ = true;
  return true;
}

void PlayerViewWidget::detach_renderer() {
  if (!attached_) return;
  if (render_widget_) player_manager_->set_renderer(player_id_, nullptr);
  attached_ = false;
}

}  // namespace ovix_receivers::ui::player
