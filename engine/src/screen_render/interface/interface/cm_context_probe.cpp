// The HTTP probe service's life cycle in the engine settings, and what its replies read from them.
#include <cstring>

#include "common/logger.h"
#include "core/probe_service/ovixcast_probe_service.h"
#include "interface/interface/cm_context.h"

void CmContext::startProbeService() {
  // One network start per service object; a leftover would hold port 8185 and its thread.
  delete m_probeService.exchange(nullptr);
  // Read afresh for every probe, on the probe service's thread; none of these reads waits on cm.iothread.
  auto* probe = new OvixCastProbeService([this] {
    ProbeSettings settings;
    getDeviceId(settings.deviceId);
    const ServerNames names = getServerNames();
    settings.deviceName.assign(names.deviceName, strnlen(names.deviceName, sizeof(names.deviceName)));
    settings.featureFlags = getFeatureFlags();
    settings.maxResolution = maxResolution();
    settings.maxFrameRate = maxFrameRate();
    settings.screenOrientation = getScreenOrientation();
    return settings;
  });
  // The engine runs on without the probe endpoint, but the log must say why senders cannot probe it.
  if (!probe->start()) LOG_W("probe service did not start on port %u", unsigned{OvixCastProbeService::kPort});
  // Stored only once started: the host's shut-down may take it out of the slot at any moment.
  delete m_probeService.exchange(probe);
}

void CmContext::stopProbeService() {
  OvixCastProbeService* probe = m_probeService.exchange(nullptr);
  if (!probe) return;
  probe->stop();
  delete probe;
}
