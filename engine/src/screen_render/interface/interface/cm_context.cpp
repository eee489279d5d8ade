/*
 * Holds the receiver's settings for the whole process and owns the CMServerApp behind them. init()
 * stores the settings, builds the listen and media configuration and starts the app; fini() stops
 * and deletes it. In between, the update calls change a setting and, where the app has to know,
 * hand it over or mark the service changed. The white-list calls publish or withdraw the service
 * for one sender address. Calls that forward to the app check m_app first and do nothing or return
 * a default without it.
 */
#include "interface/interface/cm_context.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/logger.h"
#include "core/media/common/dtls_sdk_intf.h"
#include "core/media/common/mp_context_holder.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/mp_agent.h"
#include "platform/network_adapters.h"
#include "shared_base/field_text.h"
#include "zeroconf/zeroconf.h"

namespace {

// Any fixed private address: the listen information only ever logs it.
constexpr const char* kPlaceholderAddress = "192.168.6.55";
constexpr const char* kVendorName = "ovixnet";
constexpr const char* kProductName = "ovixnet";
constexpr uint16_t kMediaPortMin = 20000;
constexpr uint16_t kMediaPortMax = 20099;

// Up to the text's first NUL, cut to fit at a character boundary.
void copyText(char* dst, size_t size, const std::string& text) {
  ovix_base::copyFieldText(dst, size, text.c_str(), std::strlen(text.c_str()));
}

// A value outside 10 to 60 becomes 60 rather than the nearest bound, so both 5 and 120 give 60.
int32_t clampFrameRate(int value) { return value >= 10 && value <= 60 ? value : 60; }

}  // namespace

CmContext& CmContext::instance() {
  // Never freed: threads that outlive the host's last call may still read it.
  static CmContext* context = new CmContext();
  return *context;
}

bool CmContext::init(const CmSettings& s) {
  // A repeated call reports success but ignores the new settings; only after fini() does init()
  // apply them again.
  if (m_initialised) {
    LOG_W("reinit now,ingnore PrendaContext init");
    return true;
  }
  DtlsSdkIntf& dtls = DtlsSdkIntf::instance();
  // DTLS is optional here: a failed context set-up is logged and the rest of init() goes on.
  if (dtls.load() && dtls.initCtx(1, &dtlsLogCallback) != 0) LOG_W("init : DTLS init fail");
  // Sockets need no start-up here, so the trace level always applies.
  setLogLevel(static_cast<uint32_t>(s.traceLevel));
  CZeroconf::GetInstance()->setStartDaemon(s.startMdns);
  // A negative count selects 5 and anything above 20 is cut to 20, so -1 gives 5, 50 gives 20 and
  // 0 stays 0.
  m_maxSessions = s.maxSessions < 0 ? 5 : s.maxSessions > 20 ? 20 : s.maxSessions;
  SetMaxResolution(s.maxResolution);
  m_maxFrameRate = clampFrameRate(s.maxFrameRate);
  setPin(s.pin.c_str());
  // Bit 0 of the flags controls discoverability and bit 1 the I-frame request on loss: 3 turns
  // both on, 2 only the latter.
  enableDiscoverable((s.flags & 1u) != 0);
  m_iframeOnLoss = (s.flags & 2u) != 0;

  ListenInfo listen;
  listen.address = kPlaceholderAddress;
  listen.port = s.basePort;
  copyText(listen.names.vendorName, sizeof(listen.names.vendorName), kVendorName);
  copyText(listen.names.deviceName, sizeof(listen.names.deviceName), s.deviceName);
  copyText(listen.names.productName, sizeof(listen.names.productName), kProductName);
  MPContextConfig media{};
  copyText(media.interfaces[1].ipAddr, sizeof(media.interfaces[1].ipAddr), platform::firstIpv4Address());
  media.interfaces[1].enabled = 1;
  media.secondaryMax = media.maxUDP = kMediaPortMax;
  media.secondaryMin = media.minUDP = kMediaPortMin;
  // The port manager gets the same range as the media configuration above; change the two
  // together.
  OvixCastPortManager::instance().setPortRange(kMediaPortMin, kMediaPortMax);

  // On failure m_initialised stays false while m_app may still be set, so a later init() tries
  // again and createServerApp() clears the leftover first.
  if (!createServerApp(listen, media)) {
    LOG_E("cm exit.CMServerApp init fail.");
    return false;
  }
  LOG_D("THREAD_POOL is disable for prenda.");
  m_initialised = true;
  return true;
}

bool CmContext::createServerApp(const ListenInfo& listen, const MPContextConfig& media) {
  // A service object left by a failed start is stopped before its successor takes the slot.
  if (m_app) {
    closeRequests();
    m_app->stop();
    delete m_app;
  }
  m_app = new cm::CMServerApp(listen, media);
  if (!m_app->init()) return false;
  // m_requests is set only once the app's init() has succeeded, and under its mutex, so it never
  // exposes an app that failed to start.
  std::lock_guard<std::mutex> lock(m_requestsMutex);
  m_requests = m_app;
  return true;
}

// Also cleans up after a failed init(), because it tests m_app and not m_initialised. A second
// call finds m_app null and skips the app's part.
void CmContext::fini() {
  LOG_I("CmContext::fini");
  stopProbeService();
  closeRequests();
  if (m_app) {
    m_app->stop();
    // A network start still queued when the stop began may have started a probe service meanwhile.
    stopProbeService();
    delete m_app;
    m_app = nullptr;
  }
  m_initialised = false;
  LOG_I("CmContext::fini done");
}

void CmContext::setPin(const char* pin) {
  // Bounded read: a caller's buffer need not be terminated within the PIN's 16 bytes.
  std::string value = pin ? std::string(pin, strnlen(pin, kPinMaxLength)) : std::string();
  {
    std::lock_guard<std::mutex> lock(m_pinMutex);
    // Swapping keeps the locked section short: the old PIN is freed with the local string, after
    // the lock is released. A null or empty argument clears the PIN.
    m_pin.swap(value);
  }
  LOG_D("setPin: pin %s", pin && *pin ? "set" : "cleared");
}

std::string CmContext::getPin() const {
  std::lock_guard<std::mutex> lock(m_pinMutex);
  return m_pin;
}

// Turning DTLS on needs the library loaded and otherwise returns -1 with the flags untouched;
// turning it off has no such condition.
int32_t CmContext::enableDTLS(bool on) {
  int32_t flags;
  if (on) {
    if (!DtlsSdkIntf::instance().loaded()) {
      LOG_E("dtls sdk not inited");
      return -1;
    }
    // fetch_or returns the flags from before the change, so the bit is applied again to log the
    // new value.
    flags = m_featureFlags.fetch_or(kDtlsFeatureFlag) | kDtlsFeatureFlag;
  } else {
    flags = m_featureFlags.fetch_and(~kDtlsFeatureFlag) & ~kDtlsFeatureFlag;
  }
  LOG_I("enableDTLS flag=0x%x", flags);
  return 0;
}

void CmContext::enableDiscoverable(bool on) {
  LOG_I("enableDiscoverable %d", on);
  if (on == m_discoverable) return;
  m_discoverable = on;
  LOG_I("Set enable_discoverable:%d", on);
}

void CmContext::SetMaxResolution(int value) {
  // Out-of-range values fall back to 3, the upper bound: both -1 and 7 are stored as 3.
  int32_t stored = value >= 0 && value <= 3 ? value : 3;
  m_maxResolution = stored;
  LOG_D("SetMaxResolution %d", stored);
}

void CmContext::setMode(int mode) { m_jitterBufferMs = mode == 1 ? 500 : 1000; }

ServerNames CmContext::getServerNames() const { return m_app ? m_app->serverNames() : ServerNames{}; }

// Gives an empty string when no Ethernet adapter address is found.
void CmContext::getDeviceId(std::string& out) const {
  auto mac = platform::firstEthernetMac();
  out = mac ? platform::macToHex(*mac) : std::string();
}

RtpReactorHandle* CmContext::getReactor() const { return m_app ? m_app->reactorHandle() : nullptr; }

int CmContext::scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                             bool repeat) {
  return m_app ? m_app->scheduleTimer(handler, arg, delay, repeat) : -1;
}

int CmContext::cancelTimer(int timerId) { return m_app ? m_app->cancelTimer(timerId) : -1; }

void CmContext::negotiateVideoFormat(const OvixCastMediaInfoList& offered, OvixCastMediaInfoList& chosen,
                                     int deviceType) const {
  // Cleared first, so a count of 0 tells the caller that no offer was accepted.
  chosen.count = 0;
  LOG_I("negotiation userInfo device type: %d inDesp.len:%d", deviceType, offered.count);
  // The offered count is not relied on as an index bound: 7 is treated as 4 and -1 as 0.
  const int count = offered.count < 0 ? 0 : offered.count > 4 ? 4 : offered.count;
  auto take = [&chosen](const OvixCastMediaInfo& m) {
    LOG_I("try to negotiate framerate: %d bitrate: %d w: %d h: %d, codec: 0x%x", m.frameRate, m.bitRate,
          m.width, m.height, m.codec);
    chosen.entries[0] = m;
    chosen.count = 1;
  };
  // A single offer is taken whatever its codec; among several only H.264 is.
  if (count == 1) {
    take(offered.entries[0]);
    return;
  }
  // The first match in the offered order wins; bitrate and size are not compared.
  for (int i = 0; i < count; ++i) {
    if (offered.entries[i].codec == 1) {
      take(offered.entries[i]);
      return;
    }
  }
}

// Picks the least loaded worker below 100, the earlier one on a tie: loads 100, 40, 40 give the
// second. If all are at 100 or more the first worker is used anyway, so null comes back only for
// an empty list.
CmContext::MediaWorker* CmContext::pickMediaWorker(const std::vector<MediaWorker*>& workers) {
  MediaWorker* best = nullptr;
  for (MediaWorker* w : workers) {
    if (w->load < 100 && (!best || w->load < best->load)) best = w;
  }
  if (!best && !workers.empty()) best = workers.front();
  return best;
}

// Adds one to the chosen worker's load, so each successful call must be paired with one
// releaseMediaWorker() or the worker keeps looking busier than it is.
CmContext::MediaWorker* CmContext::acquireMediaWorker() {
  MediaWorker* worker = pickMediaWorker(m_mediaWorkers);
  if (worker) ++worker->load;
  return worker;
}

void CmContext::releaseMediaWorker(MediaWorker* worker) {
  if (worker) --worker->load;
}

void CmContext::updateDeviceName(const char* name) {
  if (!name || !m_app) return;
  // Works on a copy of the current names and replaces one field, so the vendor and product names
  // survive.
  ServerNames names = m_app->serverNames();
  copyText(names.deviceName, sizeof(names.deviceName), name);
  m_app->setServerNames(names);
  LOG_I("updateDeviceName %s", names.deviceName);
}

void CmContext::updateMaxResolution(int value) {
  // Returning early keeps a repeated value from marking the service changed again.
  if (value == maxResolution()) return;
  SetMaxResolution(value);
  if (m_app) m_app->markServiceChanged();
  LOG_I("updateMaxResolution %d", value);
}

void CmContext::updateMaxFrameRate(int value) {
  if (value == maxFrameRate()) return;
  m_maxFrameRate = clampFrameRate(value);
  if (m_app) m_app->markServiceChanged();
  LOG_I("updateMaxFrameRate %d", value);
}

// Updates the running media context, if there is one, and the configuration kept by the app. The
// entry's own number is the array index there, hence the range check.
void CmContext::updateCfgEth(const CfgEth& entry) {
  if (MPContext* context = MPContextHolder::instance().context()) context->updateCfgEth(entry);
  if (m_app && entry.no >= 0 && entry.no < MPContextConfig::kInterfaceCount) {
    m_app->mediaConfig().interfaces[entry.no] = entry;
  }
}

void CmContext::SetMediatimeoutCheck(bool on) {
  m_mediaTimeoutCheck = on;
  LOG_I("SetMediatimeoutCheck %d", on);
}

void CmContext::EnableWhiteIpList(bool on) {
  if (on == m_whiteIpListEnabled) return;
  m_whiteIpListEnabled = on;
  LOG_I("EnableWhiteIpList %d", on);
}

void CmContext::SetWhiteIPTimeoutSec(int value) {
  // Raised before the comparison, so 10 counts as 60 and changes nothing when 60 is already set.
  if (value < 60) value = 60;
  if (value == m_whiteIpTimeout) return;
  m_whiteIpTimeout = value;
  LOG_I("SetWhiteIPTimeoutSec %d", value);
}

void CmContext::setOffCastCode(const char* code) {
  std::string value = code ? code : "";
  if (value == m_offCastCode) return;
  // The code is a secret: the log says only that it changed.
  LOG_I("setOffCastCode: offline cast code changed");
  m_offCastCode.swap(value);
}

void CmContext::setScreenOrientation(int value) {
  int32_t old = m_screenOrientation.load();
  if (value == old) return;
  LOG_I("ScreenOrientation: %d to %d", old, value);
  m_screenOrientation = value;
}

void CmContext::enableSelectLimitHack(bool on) { CZeroconf::GetInstance()->EnableSelectLimitHack(on); }

void CmContext::setVerifyDeviceId(const char* deviceId) {
  std::string value = deviceId ? deviceId : "";
  if (value == m_verifyDeviceId) return;
  m_verifyDeviceId.swap(value);
  LOG_I("setVerifyDeviceId %s", m_verifyDeviceId.c_str());
}

void CmContext::SetWhiteIP(const char* ip) {
  if (!ip) return;
  m_whiteIpText = ip;
  m_whiteIp = inet_addr(ip);
  m_whiteIpMissCount = 0;
  CZeroconf::GetInstance()->setOptionText(m_whiteIpText);
  LOG_I("SetWhiteIP ip:%s 0x%x", m_whiteIpText.c_str(), m_whiteIp);
  if (!m_whiteIpListEnabled || !m_app) return;
  if (m_whiteIp != 0) {
    m_app->markServiceChanged();
    m_app->onZeroConfTick();
  } else {
    m_app->unpublishService();
  }
}

// Counts consecutive calls in which the white-listed sender has no session, so the timeout is
// measured in calls and its length in time depends on how often this runs. With a timeout of 60,
// the 59th miss still returns and the 60th withdraws the service; a session found in between
// starts the count again.
void CmContext::checkWhiteIpTimeout() {
  if (!m_app || m_whiteIp == 0) {
    m_whiteIpMissCount = 0;
    return;
  }
  const bool senderHasSession = MPAgent::instance()->findSessionBySenderIp(m_whiteIpText.c_str()) != nullptr;
  if (senderHasSession) {
    m_whiteIpMissCount = 0;
    return;
  }
  if (++m_whiteIpMissCount < m_whiteIpTimeout) return;
  LOG_I("whiteip %s timeout", m_whiteIpText.c_str());
  m_app->unpublishService();
  CZeroconf::GetInstance()->setOptionText("0.0.0.0");
  // A zero address makes later calls leave at the top, so the withdrawal happens once per address
  // set.
  m_whiteIp = 0;
  m_whiteIpText = "0.0.0.0";
  m_whiteIpMissCount = 0;
}

void CmContext::getLocalIpList(std::vector<std::string>& out) const {
  // Cleared before the lookup, so a failure leaves the list empty rather than stale.
  out.clear();
  char host[256] = {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One entry per address, not one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The zeroed buffer and the size less one keep the host name terminated even if it is cut. On
  // failure there is no result list to free.
  if (gethostname(host, sizeof(host) - 1) != 0 || getaddrinfo(host, nullptr, &hints, &found) != 0) {
    printf("gethostbyname failed \n");
    return;
  }
  for (addrinfo* it = found; it; it = it->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    // The cast to sockaddr_in holds because the hints restrict the results to AF_INET.
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr, text, sizeof(text));
    out.emplace_back(text);
  }
  freeaddrinfo(found);
}

std::string CmContext::getVersion() const {
  char text[64];
  snprintf(text, sizeof(text), "%d.%d.%d.%d", 2, 0, 5, 20260702);
  printf("version = %s\n", text);
  return text;
}

std::string CmContext::getUnixSocketPath(const std::string& name) { return "/tmp/" + name + ".socket"; }
