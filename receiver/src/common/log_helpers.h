#pragma once
// The program's one logging front-end: helpers that format a message and write it to a
// category logger (given, or by its category name) at a level.
#include <QString>
#include <cstdint>
#include <memory>

#include "common/category_logger.h"
#include "common/safe_format.h"

namespace ovix_receivers::common {

using LoggerRef = const std::shared_ptr<CategoryLogger>&;

// Formats with safe_format and writes the result at `level`.
template <typename... Args>
void log_at(LoggerRef logger, int level, const char* format, const Args&... args) {
  if (!logger) return;
  logger->write(level, QString::fromStdString(safe_format(format, args...)));
}
template <typename... Args>
void log_at(LoggerRef logger, LogLevel level, const char* format, const Args&... args) {
  log_at(logger, static_cast<int>(level), format, args...);
}

// The same under the logger of a category name.
template <typename... Args>
void log_at(const char* category, LogLevel level, const char* format, const Args&... args) {
  log_at(CategoryLogger::get(QString::fromLatin1(category)), level, format, args...);
}

void log_message(LoggerRef logger, int level, const char* text);
void log_error(LoggerRef logger, const char* text);
void log_info(LoggerRef logger, const char* text);
void log_info(LoggerRef logger, const char* format, uint32_t value);
void log_warn(LoggerRef logger, const char* format, int value);
void log_error_format(LoggerRef logger, const char* format, uint32_t value);
void log_format_at(LoggerRef logger, int level, const char* format, const char* text);
void log_text_at(LoggerRef logger, int level, const char* format, const QString& text);

}  // namespace ovix_receivers::common
