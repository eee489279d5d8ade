#pragma once

namespace ovix_receivers::media {

// Logs an FFmpeg failure as "<call> failed: <FFmpeg's error text>" at error level.
void log_av_error(const char* category, const char* operation, int error);

}  // namespace ovix_receivers::media
