/*
 * Receives FFmpeg's log calls, drops those below warning, and writes the rest through the category
 * loggers. A call is formatted, joined into lines by the calling thread's joiner, passed to its
 * category's throttle, and then written. Joiners are per thread and need no lock, while the
 * throttles and the clock are shared by all threads under one mutex.
 */
#include "media/ffmpeg_log_router.h"

#include <QString>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/category_logger.h"
#include "common/log_level.h"
#include "media/ffmpeg_line_joiner.h"
#include "media/ffmpeg_line_throttle.h"
#include "platform/tick_count.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace ovix_receivers::media {

namespace {

using common::LogLevel;

// The mutex guards both other members; the throttle itself does no locking.
struct RouterState {
  std::mutex mutex;
  std::function<int64_t()> now_ms;
  std::map<std::string, FFmpegLineThrottle> throttles;  // by category
};

RouterState& router() {
  static RouterState* state = new RouterState();  // lives past static destruction
  return *state;
}

const char* item_name(void* av_context) {
  // An FFmpeg context that can be logged starts with a pointer to its AVClass, so the first
  // pointer is read without knowing the context's type.
  const AVClass* av_class = av_context ? *static_cast<AVClass**>(av_context) : nullptr;
  return av_class && av_class->item_name ? av_class->item_name(av_context) : nullptr;
}

void write(const char* category, const std::vector<FFmpegLineThrottle::Output>& out) {
  if (out.empty()) return;
  const auto logger = common::CategoryLogger::get(QString::fromLatin1(category));
  for (const FFmpegLineThrottle::Output& o : out) logger->write(o.level, QString::fromStdString(o.text));
}

// FFmpeg calls from its own threads too; each thread joins its own fragments.
thread_local FFmpegLineJoiner joiner;

void route(void* av_context, int av_level, const char* format, va_list args) {
  if (FFmpegLogRouter::map_level(av_level) < 0 || !format) return;
  // A single fragment longer than 1024 characters loses its tail, as vsnprintf cuts it to the
  // buffer.
  char fragment[FFmpegLineJoiner::kMaxLineLength + 1] = {};
  if (std::vsnprintf(fragment, sizeof(fragment), format, args) < 0) return;
  std::vector<FFmpegLineJoiner::Line> lines;
  joiner.add(FFmpegLogRouter::category_for(av_context), item_name(av_context), av_level, fragment, &lines);
  for (const FFmpegLineJoiner::Line& line : lines) {
    const std::string text = line.item.empty() ? line.text : line.item + ": " + line.text;
    // Output is gathered under the lock and written after it is released, so a slow logger does
    // not hold up other threads at the mutex.
    std::vector<FFmpegLineThrottle::Output> out;
    {
      RouterState& state = router();
      std::lock_guard<std::mutex> lock(state.mutex);
      const int64_t now = state.now_ms ? state.now_ms() : static_cast<int64_t>(platform::tickCountMs());
      state.throttles[line.category].offer(FFmpegLogRouter::map_level(line.av_level), text, now, &out);
    }
    write(line.category, out);
  }
}

void callback(void* av_context, int av_level, const char* format, va_list args) {
  // Reading a va_list uses it up, so route gets a copy and the caller's list stays as it was.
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

void FFmpegLogRouter::flush() {
  // Same order as in route: collect under the lock, write outside it.
  std::map<std::string, std::vector<FFmpegLineThrottle::Output>> out;  // by category
  {
    std::lock_guard<std::mutex> lock(router().mutex);
    for (auto& [category, throttle] : router().throttles) throttle.flush(&out[category]);
  }
  for (const auto& [category, lines] : out) write(category.c_str(), lines);
}

void FFmpegLogRouter::set_clock(std::function<int64_t()> now_ms) {
  std::lock_guard<std::mutex> lock(router().mutex);
  router().now_ms = std::move(now_ms);
}

void FFmpegLogRouter::reset() {
  std::lock_guard<std::mutex> lock(router().mutex);
  // A clock given to set_clock stays in place.
  router().throttles.clear();
}

int FFmpegLogRouter::map_level(int av_level) {
  // FFmpeg's numbers fall as severity rises, so the checks go from the most severe up; a value
  // between two named levels takes the milder one, such as 20 between error (16) and warning (24),
  // which maps to Warn.
  if (av_level <= AV_LOG_FATAL) return static_cast<int>(LogLevel::Critical);  // panic, fatal
  if (av_level <= AV_LOG_ERROR) return static_cast<int>(LogLevel::Error);
  if (av_level <= AV_LOG_WARNING) return static_cast<int>(LogLevel::Warn);
  return -1;
}

const char* FFmpegLogRouter::category_for(void* av_context) {
  if (!av_context) return "FFmpeg";
  const AVClass* av_class = *static_cast<AVClass**>(av_context);
  // Only a matching class pointer proves that the context is an AVCodecContext; without this check
  // the cast would read codec_type from some other struct. The names returned are literals, so a
  // pending line may keep the pointer.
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
