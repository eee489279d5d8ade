// The DNS-SD publication driver of the service object: what the receiver's record carries and when it
// is published, re-announced, repaired and withdrawn.
#include <cstring>
#include <utility>

#include "common/logger.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/server_timer_handler.h"
#include "interface/interface/cm_context.h"
#include "zeroconf/device_id.h"
#include "zeroconf/receiver_service_record.h"
#include "zeroconf/zeroconf.h"

namespace cm {

namespace {

// Handed to the layer at start, which only logs it.
constexpr uint16_t kMdnsTcpServerPort = 5356;

}  // namespace

void CMServerApp::startZeroconf() {
  CZeroconf* zeroconf = CZeroconf::GetInstance();
  zeroconf->EnableWhiteList(CmContext::instance().whiteIpListEnabled());
  zeroconf->SetMdnsTCPServerPort(kMdnsTcpServerPort);
  zeroconf->Start();
}

void CMServerApp::onZeroConfTick() {
  const CmContext& context = CmContext::instance();
  if (!context.discoverable()) {
    unpublishService();
    return;
  }
  if (context.whiteIpListEnabled() && !context.hasWhiteIp()) return;
  if (serviceChanged_) {
    if (deviceId_.empty()) deviceId_ = computeDeviceId();
    unpublishService();
    republishService();
    serviceChanged_ = false;
    LOG_D("get deviceId: %s\n", deviceId_.c_str());
    return;
  }
  const int32_t ret = CZeroconf::GetInstance()->ForceReAnnounceService(ReceiverServiceRecord::kIdentifier);
  if (ret != 0) {
    // The layer lost the registration (it failed, or the responder dropped it): register it anew.
    LOG_E("ForceReAnnounceService %s with err:%d", ReceiverServiceRecord::kIdentifier, ret);
    unpublishService();
    publishService();
  }
}

void CMServerApp::publishService() {
  const CmContext& context = CmContext::instance();
  ReceiverServiceSettings settings;
  const char* name = listenInfo_.names.deviceName;
  settings.deviceName.assign(name, strnlen(name, sizeof(listenInfo_.names.deviceName)));
  settings.deviceId = deviceId_;
  settings.basePort = basePort_;
  settings.maxResolution = context.maxResolution();
  settings.maxFrameRate = context.maxFrameRate();
  settings.featureFlags = context.getFeatureFlags();
  settings.screenOrientation = context.getScreenOrientation();
  ReceiverServiceRecord record = ReceiverServiceRecord::build(settings);
  // The layer logs its own failures; a lost record is repaired at the next tick.
  CZeroconf::GetInstance()->PublishService(ReceiverServiceRecord::kIdentifier, ReceiverServiceRecord::kType,
                                           record.name, record.port, std::move(record.txt));
}

void CMServerApp::republishService() {
  if (!CmContext::instance().discoverable()) return;
  LOG_I("get deviceId: %s", deviceId_.c_str());
  publishService();
}

void CMServerApp::unpublishService() {
  CZeroconf::GetInstance()->RemoveService(ReceiverServiceRecord::kIdentifier);
}

void CMServerApp::removeServiceRecords() {
  unpublishService();
  CZeroconf::GetInstance()->RemoveService(ReceiverServiceRecord::kFirstGenerationIdentifier);
}

void CMServerApp::runZeroConfTickNow() {
  runOnIoThread([this] {
    // Re-armed first, so the timer's own ticks never interleave with the ones the caller drives.
    if (zeroConfTimerId_ >= 0) {
      cancelTimer(zeroConfTimerId_);
      zeroConfTimerId_ =
          scheduleTimer(zeroConfHandler_.get(), nullptr, ACE_Time_Value(zeroConfSeconds_), true);
    }
    onZeroConfTimer();
  });
}

}  // namespace cm
