/*
 * Gives the log_at templates a set of plain functions with fixed argument types. Each one passes
 * its arguments on, and log_at drops the message when the logger is null.
 */
#include "common/log_helpers.h"

namespace ovix_receivers::common {

// The text is still treated as a template: without arguments a lone "%" stays, but "50%%" is
// written as "50%".
void log_message(LoggerRef logger, int level, const char* text) { log_at(logger, level, text); }

void log_error(LoggerRef logger, const char* text) { log_at(logger, LogLevel::Error, text); }

void log_info(LoggerRef logger, const char* text) { log_at(logger, LogLevel::Info, text); }

void log_info(LoggerRef logger, const char* format, uint32_t value) {
  log_at(logger, LogLevel::Info, format, value);
}

void log_warn(LoggerRef logger, const char* format, int value) {
  log_at(logger, LogLevel::Warn, format, value);
}

void log_error_format(LoggerRef logger, const char* format, uint32_t value) {
  log_at(logger, LogLevel::Error, format, value);
}

void log_format_at(LoggerRef logger, int level, const char* format, const char* text) {
  log_at(logger, level, format, text);
}

void log_text_at(LoggerRef logger, int level, const char* format, const QString& text) {
  log_at(logger, level, format, text);
}

}  // namespace ovix_receivers::common
