// Starts the cast engine the way the receiver program does, logs to the terminal and stops it
// on Ctrl-C or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ovixcast.h"

namespace {

bool onSessionOpen(int32_t playerId, const OvixCastSessionInfo* info) {
  printf("session %d opened by %.64s (%.64s)\n", playerId, info ? info->senderName : "",
         info ? info->senderIp : "");
  fflush(stdout);
  return true;
}

void onSessionClose(int32_t playerId) {
  printf("session %d closed\n", playerId);
  fflush(stdout);
}

}  // namespace

int main() {
  // Blocked before the engine starts its threads, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  static OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = 5;
  cfg.listenPort = 8188;
  cfg.maxSessions = 0;
  cfg.maxResolution = 3;
  cfg.maxFrameRate = 60;
  cfg.flags = 3;  // discoverable, key frame on loss
  if (gethostname(cfg.deviceName, sizeof(cfg.deviceName) - 1) != 0 || cfg.deviceName[0] == '\0') {
    std::strncpy(cfg.deviceName, "OvixCastHost", sizeof(cfg.deviceName) - 1);
  }
  cfg.callbacks.onSessionOpen = &onSessionOpen;
  cfg.callbacks.onSessionClose = &onSessionClose;

  InitOvixCast(&cfg);
  printf("ovixcast_host: engine started as \"%s\"; Ctrl-C stops it\n", cfg.deviceName);
  fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  printf("ovixcast_host: %s, stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  fflush(stdout);
  UninitOvixCast();
  SetOvixCastTraceCallback(nullptr);
  return 0;
}
