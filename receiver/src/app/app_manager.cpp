#include "app/app_manager.h"

#include "common/category_logger.h"
#include "common/log_helpers.h"

using ovix_receivers::common::CategoryLogger;
using ovix_receivers::common::log_info;

AppManager::AppManager() : QObject(nullptr) {}

AppManager::~AppManager() { uninit(); }

int AppManager::init() {
  slot_init_cast_protocol();
  return 0;
}

void AppManager::show() {}

bool AppManager::slot_init_cast_protocol() { return false; }

void AppManager::uninit() {
  if (uninitialised_) return;
  uninitialised_ = true;
  const auto logger = CategoryLogger::get(QStringLiteral("AppManager"));
  log_info(logger, "uninit started");
  log_info(logger, "uninit completed");
}
