// Stand-in for the AirPlay receiver library: it accepts the program's configuration block and
// serves no AirPlay sender, so the engine starts beside it as it would beside the real one.
#include "ovix_airplay_lib.h"

#include <cstdarg>
#include <mutex>

namespace {

std::mutex g_lock;
OvixAirplayConfig* g_config = nullptr;

void log_line(OvixAirplayConfig* config, int32_t level, const char* format, ...) {
  if (config == nullptr || config->callbacks.onLog == nullptr) return;
  va_list args;
  va_start(args, format);
  config->callbacks.onLog(level, format, args);
  va_end(args);
}

}  // namespace

extern "C" {

int32_t InitOvixAirplay(OvixAirplayConfig* config) {
  if (config == nullptr) return -1;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_config != nullptr) return -2;
  g_config = config;
  log_line(config, 2, "AirPlay stand-in started for \"%s\": AirPlay senders are not served",
           config->deviceName);
  return 0;
}

int32_t UninitOvixAirplay(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_config = nullptr;
  return 0;
}

int32_t KickOut(uint32_t id) {
  std::lock_guard<std::mutex> guard(g_lock);
  log_line(g_config, 3, "kick-out of %u: no such AirPlay session", id);
  return -1;
}

}  // extern "C"
