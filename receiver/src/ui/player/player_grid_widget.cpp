/*
 * Shows one view per active player in a two-column grid that covers a whole screen. The player
 * manager's created and destroyed signals add and remove views, and each change lays the grid out
 * again. The window comes to the front when a player is added and hides when the last one goes.
 * Whenever it may have covered other windows it emits sig_window_brought_to_front.
 */
#include "ui/player/player_grid_widget.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "media/player_manager.h"
#include "ui/player/player_view_widget.h"

namespace ovix_receivers::ui::player {

PlayerGridWidget::PlayerGridWidget(media::PlayerManager* player_manager, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), player_manager_(player_manager) {
  setStyleSheet(QStringLiteral("background: #000000;"));
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(1);
  // Queued connections copy their arguments, which requires the enum to be a registered type.
  qRegisterMetaType<media::PlayerType>("ovix_receivers::media::PlayerType");
  // Queued, so views are created and deleted on this widget's thread whichever thread emits.
  connect(player_manager_, &media::PlayerManager::sig_player_ui_created, this,
          &PlayerGridWidget::slot_player_created, Qt::QueuedConnection);
  connect(player_manager_, &media::PlayerManager::sig_player_ui_destroyed, this,
          &PlayerGridWidget::slot_player_destroyed, Qt::QueuedConnection);
}

// Drops the pointers only; the views are children and are deleted by QWidget.
PlayerGridWidget::~PlayerGridWidget() { views_.clear(); }

void PlayerGridWidget::slot_player_created(uint32_t player_id, QString sender_name, media::PlayerType type) {
  if (views_.contains(player_id)) return;
  auto* view = new PlayerViewWidget(player_manager_, player_id, sender_name, type, this);
  // A view that fails to attach never enters views_, so a later destroyed signal for its id is
  // ignored.
  if (!view->attach_renderer()) {
    view->deleteLater();
    return;
  }
  views_.insert(player_id, view);
  relayout();
  bring_to_front();
  // The window manager may still reorder windows after the first show; the main window
  // learns of every chance to get out of the way.
  QTimer::singleShot(0, this, [this] {
    bring_to_front();
    emit sig_window_brought_to_front();
  });
  for (int ms : {200, 800, 1500, 3000}) {
    QTimer::singleShot(ms, this, [this] { emit sig_window_brought_to_front(); });
  }
}

void PlayerGridWidget::slot_player_destroyed(uint32_t player_id) {
  PlayerViewWidget* view = views_.value(player_id, nullptr);
  if (!view) return;
  grid_->removeWidget(view);
  views_.remove(player_id);
  // The renderer is detached now, while the widget itself is deleted later from the event loop.
  view->detach_renderer();
  view->deleteLater();
  relayout();
  if (views_.isEmpty()) hide();
}

// Fills row by row: three views land at (0,0), (0,1) and (1,0). All are taken out first so that
// none keeps an old cell.
void PlayerGridWidget::relayout() {
  for (PlayerViewWidget* view : views_) grid_->removeWidget(view);
  int i = 0;
  for (PlayerViewWidget* view : views_) {
    grid_->addWidget(view, i / 2, i % 2);
    ++i;
  }
}

void PlayerGridWidget::bring_to_front() {
  if (windowState() & Qt::WindowFullScreen) setWindowState(Qt::WindowNoState);
  // Null when the window's centre lies on no screen; the primary one is used then.
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
  show();
  raise();
  activateWindow();
}

bool PlayerGridWidget::event(QEvent* event) {
  const bool result = QWidget::event(event);
  if (isVisible()) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowActivate:
      case QEvent::WindowStateChange:
      case QEvent::ZOrderChange:
        QTimer::singleShot(0, this, [this] {
          // Checked again because the window may have been hidden before the deferred call runs.
          if (isVisible()) emit sig_window_brought_to_front();
        });
        break;
      default:
        break;
    }
  }
  return result;
}

}  // namespace ovix_receivers::ui::player
