#pragma once
#include "ovix_dtls_sdk.h"

namespace ovix_dtls {

enum LogLevel { kLogDebug = 1, kLogInfo = 2, kLogWarn = 3, kLogError = 4 };

// The host's callback; lines before dtls_init_ctx or after dtls_fini_ctx go nowhere.
void setLogCallback(dtls_log_callback log);
void logLine(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends OpenSSL's queued errors to one line and empties the queue.
void logOpensslErrors(int level, const char* what);

}  // namespace ovix_dtls
