#include "media/ffmpeg_log_router.h"

#include <QString>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/category_logger.h"
#include "common/log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace ovix_receivers::media {

namespace {

using common::LogLevel;

struct Budget {
  int64_t window_start_ms = 0;
  int lines = 0;
  uint64_t left_out = 0;
};

struct RouterState {
  std::mutex mutex;
  std::function<int64_t()> now_ms;
  std::map<std::string, Budget> budgets;
};

RouterState& router() {
  static RouterState* state = new RouterState();  // lives past static destruction
  return *state;
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write(const char* category, int level, const QString& text) {
  common::CategoryLogger::get(QString::fromLatin1(category))->write(level, text);
}

void route(void* av_context, int av_level, const char* format, va_list args) {
  const int level = FFmpegLogRouter::map_level(av_level);
  if (level < 0 || !format) return;
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
  if (length == 0) return;

  const char* category = FFmpegLogRouter::category_for(av_context);
  uint64_t left_out = 0;
  {
    RouterState& state = router();
    std::lock_guard<std::mutex> lock(state.mutex);
    const int64_t now = state.now_ms ? state.now_ms() : steady_ms();
    Budget& budget = state.budgets[category];
    if (budget.lines == 0 || now - budget.window_start_ms >= 1000) {
      left_out = budget.left_out;
      budget = Budget{now, 0, 0};
    }
    if (budget.lines >= FFmpegLogRouter::kLinesPerSecond) {
      ++budget.left_out;
      return;
    }
    ++budget.lines;
  }
  if (left_out > 0) {
    write(category, static_cast<int>(LogLevel::Warn),
          QStringLiteral("%1 more FFmpeg messages were left out").arg(left_out));
  }
  const AVClass* av_class = av_context ? *static_cast<AVClass**>(av_context) : nullptr;
  const char* item = av_class && av_class->item_name ? av_class->item_name(av_context) : nullptr;
  const QString line = QString::fromUtf8(text);
  write(category, level, item ? QString::fromUtf8(item) + QStringLiteral(": ") + line : line);
}

void callback(void* av_context, int av_level, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  route(av_context, av_level, format, copy);
  va_end(copy);
}

}  // namespace

void FFmpegLogRouter::install() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(callback); });
}

void FFmpegLogRouter::set_clock(std::function<int64_t()> now_ms) {
  std::lock_guard<std::mutex> lock(router().mutex);
  router().now_ms = std::move(now_ms);
}

void FFmpegLogRouter::reset() {
  std::lock_guard<std::mutex> lock(router().mutex);
  router().budgets.clear();
}

int FFmpegLogRouter::map_level(int av_level) {
  if (av_level <= AV_LOG_FATAL) return static_cast<int>(LogLevel::Critical);  // panic, fatal
  if (av_level <= AV_LOG_ERROR) return static_cast<int>(LogLevel::Error);
  if (av_level <= AV_LOG_WARNING) return static_cast<int>(LogLevel::Warn);
  return -1;
}

const char* FFmpegLogRouter::category_for(void* av_context) {
  if (!av_context) return "FFmpeg";
  const AVClass* av_class = *static_cast<AVClass**>(av_context);
  if (av_class && av_class == avcodec_get_class()) {
    switch (static_cast<AVCodecContext*>(av_context)->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        return "FFVideoDecoder";
      case AVMEDIA_TYPE_AUDIO:
        return "FFAudioDecoder";
      default:
        break;
    }
  }
  return "FFmpeg";
}

}  // namespace ovix_receivers::media
