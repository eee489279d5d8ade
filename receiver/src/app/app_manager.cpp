/*
 * Brings the receiver up and down: init starts the cast protocols, then creates the main window
 * and the player grid and connects them to the managers, and uninit undoes this once. Player
 * events travel from the player manager to the window through queued signals, and a kickout goes
 * from the window to the cast protocols.
 */
#include "app/app_manager.h"

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "ui/main_window.h"
#include "ui/player/player_grid_widget.h"

using ovix_receivers::common::CategoryLogger;
using ovix_receivers::common::log_error;
using ovix_receivers::common::log_info;

namespace {
ovix_receivers::common::CategoryLoggerPtr logger() {
  return CategoryLogger::get(QStringLiteral("AppManager"));
}
}  // namespace

// The protocol manager gets a pointer to the player manager, which is declared before it and so is
// constructed earlier and destroyed later.
AppManager::AppManager()
    : QObject(nullptr), player_manager_(nullptr), cast_protocol_manager_(&player_manager_) {}

AppManager::~AppManager() { uninit(); }

int AppManager::init() {
  // The protocols start before any window exists.
  slot_init_cast_protocol();
  main_window_ = std::make_unique<MainWindow>();
  using ovix_receivers::media::PlayerManager;
  using ovix_receivers::network::cast_protocol::CastProtocolManager;
  connect(main_window_.get(), &MainWindow::sig_all_kickout, &cast_protocol_manager_,
          &CastProtocolManager::slot_all_kickout);
  // The player signals come from the cast libraries' threads.
  qRegisterMetaType<ovix_receivers::media::PlayerType>("ovix_receivers::media::PlayerType");
  // Queued, so the slot runs on the window's thread whichever thread emits the signal.
  connect(&player_manager_, &PlayerManager::sig_player_ui_created, main_window_.get(),
          &MainWindow::slot_player_ui_created, Qt::QueuedConnection);
  connect(&player_manager_, &PlayerManager::sig_player_ui_destroyed, main_window_.get(),
          &MainWindow::slot_player_ui_destroyed, Qt::QueuedConnection);
  // The grid connects itself to the player signals.
  using ovix_receivers::ui::player::PlayerGridWidget;
  player_grid_ = std::make_unique<PlayerGridWidget>(&player_manager_);
  connect(player_grid_.get(), &PlayerGridWidget::sig_window_brought_to_front, main_window_.get(),
          &MainWindow::slot_player_window_brought_to_front);
  // A failed protocol start does not change this result: the windows still open and the program
  // runs without casting.
  return 0;
}

void AppManager::show() {
  if (main_window_) main_window_->show();
}

bool AppManager::slot_init_cast_protocol() {
  // The slot can be called again: a running protocol is left alone and counts as success, without
  // a second signal.
  if (cast_protocol_manager_.is_initialized()) {
    log_info(logger(), "Cast protocol is already initialized");
    return true;
  }
  auto& config = ovix_receivers::config::ConfigManager::instance();
  if (!cast_protocol_manager_.init(config.deviceName(), QString(), config.macAddress())) {
    log_error(logger(), "Cast protocol initialization failed; running without casting");
    return false;
  }
  emit sig_cast_protocol_inited();
  return true;
}

void AppManager::uninit() {
  // Called explicitly and again by the destructor; the second call does nothing.
  if (uninitialised_) return;
  uninitialised_ = true;
  log_info(logger(), "uninit started");
  // The windows go before the managers whose signals they receive, and the protocols stop before
  // the remaining players are cleared.
  player_grid_.reset();
  main_window_.reset();
  cast_protocol_manager_.uninit();
  player_manager_.clear_players();
  log_info(logger(), "uninit completed");
}
