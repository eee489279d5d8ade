/*
 * Formats log lines and passes them to the host's callback, held in an atomic pointer that may
 * change while other threads log.
 */
#include "dtls_log.h"

#include <openssl/err.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace ovix_dtls {
namespace {
std::atomic<dtls_log_callback> g_log{nullptr};
constexpr const char* kTag = "ovix_dtls_sdk";
}  // namespace

void setLogCallback(dtls_log_callback log) { g_log.store(log, std::memory_order_release); }

void logLine(int level, const char* format, ...) {
  dtls_log_callback log = g_log.load(std::memory_order_acquire);
  if (!log) return;
  // Longer lines are cut to 511 characters plus the terminating NUL.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log(level, kTag, text);
}

void logOpensslErrors(int level, const char* what) {
  std::string reasons;
  // The queue belongs to the calling thread and is drained even when no callback is set, so old
  // errors do not show up under a later failure.
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    char one[256];
    ERR_error_string_n(code, one, sizeof(one));
    if (!reasons.empty()) reasons += "; ";
    reasons += one;
  }
  logLine(level, "%s%s%s", what, reasons.empty() ? "" : ": ", reasons.c_str());
}

}  // namespace ovix_dtls
