#pragma once
// The HTTP probe service on TCP 8185: "/v2/probe" describes the receiver,
// "/v2/ipc" accepts a WebSocket, every other path is 404. It answers on a
// thread of its own that polls every 10 ms.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/probe_service/probe_http_message.h"
#include "core/probe_service/probe_settings.h"

struct OvixCastProbeServicePrivate;

class OvixCastProbeService {
 public:
  static constexpr uint16_t kPort = 8185;
  static constexpr std::chrono::milliseconds kPollInterval{10};

  // Builds a stopped service; `settings` is read for every probe.
  explicit OvixCastProbeService(ProbeSettingsSource settings);
  // Stops a running service first, then closes the listener and every connection.
  ~OvixCastProbeService();
  OvixCastProbeService(const OvixCastProbeService&) = delete;
  OvixCastProbeService& operator=(const OvixCastProbeService&) = delete;

  // Listens on every IPv4 interface and starts the service thread; false when either fails.
  bool start();
  // Ends the service thread within one poll and joins it.
  void stop();

  // The answer to one complete request.
  static ProbeHttpReply onHttpEvent(const ProbeHttpRequest& request, const ProbeSettingsSource& settings);
  // The part of a Host header value before its first ':' (the whole value when that part is empty).
  static std::string hostText(const std::string& hostHeader);

 private:
  static void eventLoop(OvixCastProbeServicePrivate* d);

  std::unique_ptr<OvixCastProbeServicePrivate> d_;
};
