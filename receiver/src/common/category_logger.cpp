/*
 * Connects category loggers to the log registry. The static calls go to the process-wide registry,
 * while write goes to the registry the logger was constructed with and adds the logger's category.
 * No lock is taken here, because the registry locks inside its own methods.
 */
#include "common/category_logger.h"

#include "common/log_registry.h"

namespace ovix_receivers::common {

// A blank category becomes "app", the same rule the registry applies to its keys.
CategoryLogger::CategoryLogger(LogRegistry* registry, const QString& category)
    : registry_(registry),
      category_(category.trimmed().isEmpty() ? QStringLiteral("app") : category.trimmed()) {}

std::shared_ptr<CategoryLogger> CategoryLogger::get(const QString& category) {
  return LogRegistry::instance().get(category);
}

void CategoryLogger::initialize(const QString& directory) { LogRegistry::instance().initialize(directory); }

QString CategoryLogger::log_directory() { return LogRegistry::instance().log_directory(); }

void CategoryLogger::flush() { LogRegistry::instance().flush(); }

// Case and outer blanks don't matter: " Warning " gives Warn. An unknown or empty word gives Info,
// so a misspelt setting never silences the log.
LogLevel CategoryLogger::parse_level(const QString& text) {
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("trace")) return LogLevel::Trace;
  if (word == QLatin1String("debug")) return LogLevel::Debug;
  if (word == QLatin1String("info")) return LogLevel::Info;
  if (word == QLatin1String("warn") || word == QLatin1String("warning")) return LogLevel::Warn;
  if (word == QLatin1String("error")) return LogLevel::Error;
  if (word == QLatin1String("critical")) return LogLevel::Critical;
  if (word == QLatin1String("off")) return LogLevel::Off;
  return LogLevel::Info;
}

void CategoryLogger::write(int level, const QString& text) const { registry_->write(category_, level, text); }

}  // namespace ovix_receivers::common
