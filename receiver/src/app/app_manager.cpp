#include "app/app_manager.h"

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "ui/main_window.h"

using ovix_receivers::common::CategoryLogger;
using ovix_receivers::common::log_info;

AppManager::AppManager() : QObject(nullptr) {}

AppManager::~AppManager() { uninit(); }

int AppManager::init() {
  slot_init_cast_protocol();
  main_window_ = std::make_unique<MainWindow>();
  return 0;
}

void AppManager::show() {
  if (main_window_) main_window_->show();
}

bool AppManager::slot_init_cast_protocol() { return false; }

void AppManager::uninit() {
  if (uninitialised_) return;
  uninitialised_ = true;
  const auto logger = CategoryLogger::get(QStringLiteral("AppManager"));
  log_info(logger, "uninit started");
  main_window_.reset();
  log_info(logger, "uninit completed");
}
