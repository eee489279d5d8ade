#include "engine_log_silencer.h"

#include <cstdio>

#include "common/logger.h"

void SilenceEngineLog() {
  static const bool done = [] {
    // The lines are still formatted, so the formatting is fuzzed too.
    Logger::instance().setOutput([](uint32_t, const char* format, va_list args) {
      char line[1024];
      vsnprintf(line, sizeof(line), format, args);
    });
    return true;
  }();
  (void)done;
}
