#pragma once
// The one top-level window in which casts are shown: frameless, black, covering its screen,
// with one view per player in two columns. Hidden while no cast is shown.
#include <QHash>
#include <QWidget>
#include <cstdint>

#include "media/player_type.h"

class QGridLayout;

namespace ovix_receivers::media {
class PlayerManager;
}

namespace ovix_receivers::ui::player {

class PlayerViewWidget;

class PlayerGridWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerGridWidget(media::PlayerManager* player_manager, QWidget* parent = nullptr);
  ~PlayerGridWidget() override;

  PlayerViewWidget* view(uint32_t player_id) const { return views_.value(player_id, nullptr); }
  int view_count() const { return views_.size(); }
  void bring_to_front();

 signals:
  void sig_window_brought_to_front();

 public slots:
  void slot_player_created(uint32_t player_id, QString sender_name, ovix_receivers::media::PlayerType type);
  void slot_player_destroyed(uint32_t player_id);

 protected:
  bool event(QEvent* event) override;

 private:
  void relayout();

  media::PlayerManager* player_manager_;
  QGridLayout* grid_;
  QHash<uint32_t, PlayerViewWidget*> views_;
};

}  // namespace ovix_receivers::ui::player
