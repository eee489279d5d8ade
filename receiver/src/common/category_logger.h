#pragma once
// One logger per category; all categories share one log file, one threshold and one lock
// (the registry's).
#include <QString>
#include <memory>

#include "common/log_level.h"

namespace ovix_receivers::common {

class LogRegistry;

class CategoryLogger {
 public:
  CategoryLogger(LogRegistry* registry, const QString& category);

  // The logger of a category of the process-wide registry, made on first request.
  static std::shared_ptr<CategoryLogger> get(const QString& category);
  // Chooses the log directory; has effect only before any other call of this class.
  static void initialize(const QString& directory);
  static QString log_directory();
  static void flush();
  static LogLevel parse_level(const QString& text);

  void write(int level, const QString& text) const;
  void write(LogLevel level, const QString& text) const { write(static_cast<int>(level), text); }

  const QString& category() const { return category_; }

 private:
  LogRegistry* registry_;
  QString category_;
};

using CategoryLoggerPtr = std::shared_ptr<CategoryLogger>;

}  // namespace ovix_receivers::common
