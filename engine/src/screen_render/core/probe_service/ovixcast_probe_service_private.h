#pragma once
// The state behind an OvixCastProbeService handle.
#include <atomic>
#include <thread>
#include <utility>

#include "core/probe_service/probe_http_server.h"
#include "core/probe_service/probe_settings.h"

struct OvixCastProbeServicePrivate {
  explicit OvixCastProbeServicePrivate(ProbeSettingsSource source) : settings(std::move(source)) {}

  ProbeHttpServer server;
  // Cleared by the stopping thread while the service thread polls.
  std::atomic<bool> running{false};
  std::thread thread;
  ProbeSettingsSource settings;
};
