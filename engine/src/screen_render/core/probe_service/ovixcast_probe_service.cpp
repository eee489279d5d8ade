/*
 * Answers HTTP probes by joining a socket server, a settings source and a thread of its own.
 * start() opens the listener first and then launches the thread, which polls the server until the
 * running flag is cleared. The server calls back into onHttpEvent() from that poll, so requests
 * are decided on the service thread, and the settings source is called there too. stop() clears
 * the flag and joins.
 */
#include "core/probe_service/ovixcast_probe_service.h"

#include <system_error>
#include <utility>

#include "common/logger.h"
#include "core/probe_service/ovixcast2_probe_rsp.h"
#include "core/probe_service/ovixcast_probe_service_private.h"
#include "platform/ansi_codepage.h"
#include "platform/thread_name.h"

namespace {

constexpr char kJsonContentType[] = "Content-Type: application/json; charset=\"utf-8\"\r\n";

// Takes the loop as a pointer because eventLoop() is a private member that this free function
// could not name itself.
void ProbeEventLoop(OvixCastProbeServicePrivate* d, void (*loop)(OvixCastProbeServicePrivate*)) {
  platform::setCurrentThreadName("OvixCastProbeServiceThread");
  LOG_I("ProbeEventLoop start.");
  loop(d);
  LOG_I("ProbeEventLoop exit.");
}

}  // namespace

OvixCastProbeService::OvixCastProbeService(ProbeSettingsSource settings)
    : d_(std::make_unique<OvixCastProbeServicePrivate>(std::move(settings))) {}

OvixCastProbeService::~OvixCastProbeService() {
  if (d_->thread.joinable()) stop();
}

bool OvixCastProbeService::start() {
  // A joinable thread is what marks the service as started; stop() joins it and so resets this.
  if (d_->thread.joinable()) return false;
  OvixCastProbeServicePrivate* d = d_.get();
  // The lambda keeps the raw private pointer. It stays valid because the destructor joins the
  // thread before d_ is released.
  if (!d->server.listen("0.0.0.0", kPort,
                        [d](const ProbeHttpRequest& request) { return onHttpEvent(request, d->settings); })) {
    return false;
  }
  // Set before the thread exists, so a stop right after this start still ends the loop.
  d->running = true;
  try {
    d->thread = std::thread(&ProbeEventLoop, d, &OvixCastProbeService::eventLoop);
  } catch (const std::system_error&) {
    d->running = false;
    return false;
  }
  return true;
}

void OvixCastProbeService::stop() {
  LOG_I("OvixCastProbeServicePrivate stop.");
  d_->running = false;
  if (d_->thread.joinable()) d_->thread.join();
  LOG_I("OvixCastProbeServicePrivate exit.");
}

void OvixCastProbeService::eventLoop(OvixCastProbeServicePrivate* d) {
  LOG_I("OvixCastProbeServicePrivate start working now.");
  while (d->running) d->server.poll(kPollInterval);
}

std::string OvixCastProbeService::hostText(const std::string& hostHeader) {
  std::string head = hostHeader.substr(0, hostHeader.find(':'));
  return head.empty() ? hostHeader : head;
}

// Static and dependent only on its arguments, so it can be called without a socket. The path is
// compared exactly, after the head parser has removed the query and decoded escapes.
ProbeHttpReply OvixCastProbeService::onHttpEvent(const ProbeHttpRequest& request,
                                                 const ProbeSettingsSource& settings) {
  if (request.path == "/v2/ipc") {
    if (!request.hasWebSocketKey || !request.webSocketHandshake) {
      return httpReply(426, "", "WS upgrade expected\n");
    }
    // An empty, oversized or malformed key cannot be answered with a valid accept value.
    if (!request.webSocketKeyValid)
      return httpReply(400, "Connection: close\r\n", "Error 400: Bad Request", true);
    // bytes stays empty: the server writes the 101 response itself, because the accept value has
    // to be computed from the key.
    ProbeHttpReply upgrade;
    upgrade.kind = ProbeHttpReply::Kind::UpgradeWebSocket;
    upgrade.status = 101;
    return upgrade;
  }
  if (request.path == "/v2/probe") {
    // HTTP/1.1 requires Host; without it there is no address to report, and leaving it unanswered would hold
    // the socket.
    if (!request.host) return httpReply(400, "Connection: close\r\n", "Error 400: Bad Request", true);
    std::string host = hostText(*request.host);
    LOG_I("on recv v2/probe host:%s", host.c_str());
    // Read anew for each probe, so changed settings show in the next answer; an empty source gives
    // the defaults.
    ProbeSettings current = settings ? settings() : ProbeSettings{};
    OvixCast2ProbeRsp rsp;
    rsp.DeviceId = current.deviceId;
    // Reports the address the sender used to get here, taken from its own Host header, not a list
    // of local interfaces.
    rsp.DeviceIPList = {host};
    rsp.ft = current.featureFlags;
    rsp.DeviceName = platform::ansiToUtf8(current.deviceName);
    rsp.max_framerate = current.maxFrameRate;
    rsp.max_resolution = current.maxResolution;
    rsp.screen_orientation = current.screenOrientation;
    std::string body;
    rsp.toJson(body);
    return httpReply(200, kJsonContentType, body);
  }
  if (request.host) LOG_I("on recv path:%s host:%s", request.path.c_str(), request.host->c_str());
  return httpReply(404, "", "Error 404: Not Found");
}
