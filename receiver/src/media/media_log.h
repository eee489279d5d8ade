#pragma once

#include <QString>

#include "common/category_logger.h"
#include "common/safe_format.h"

namespace ovix_receivers::media {

// Program log levels.
constexpr int kLogTrace = 0;
constexpr int kLogDebug = 1;
constexpr int kLogInfo = 2;
constexpr int kLogWarn = 3;
constexpr int kLogError = 4;

// Formats a printf-style template with typed arguments and writes it under a category.
template <typename... Args>
void media_log(const char* category, int level, const char* templ, const Args&... args) {
    const auto text = common::safe_format(templ, args...);
    common::CategoryLogger::get(QString::fromLatin1(category))
        ->write(level, QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

// Logs an FFmpeg failure as "<call> failed: <FFmpeg's error text>" at error level.
void log_av_error(const char* category, const char* operation, int error);

}  // namespace ovix_receivers::media
