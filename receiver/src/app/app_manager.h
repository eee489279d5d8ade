#pragma once
// Owns the program's managers and top-level windows: starts the cast protocols, creates and
// connects the windows, and tears everything down in a fixed order.
#include <QObject>
#include <memory>

#include "media/player_manager.h"
#include "network/cast_protocol/cast_protocol_manager.h"

class MainWindow;
namespace ovix_receivers::ui::player {
class PlayerGridWidget;
}

class AppManager : public QObject {
  Q_OBJECT

 public:
  AppManager();
  ~AppManager() override;

  int init();
  void show();
  void uninit();

 signals:
  void sig_cast_protocol_inited();

 public slots:
  bool slot_init_cast_protocol();

 private:
  ovix_receivers::media::PlayerManager player_manager_;
  ovix_receivers::network::cast_protocol::CastProtocolManager cast_protocol_manager_;
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<ovix_receivers::ui::player::PlayerGridWidget> player_grid_;
  bool uninitialised_ = false;
};
