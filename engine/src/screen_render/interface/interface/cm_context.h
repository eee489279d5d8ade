#pragma once
#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/media/common/mp_context_config.h"
#include "core/ovixcast/listen_info.h"
#include "interface/interface/cm_settings.h"
#include "ovixcast.h"

struct OvixMediaStartParams;
struct RtpReactorHandle;
class OvixCastProbeService;

namespace cm {
class CMServerApp;
class IEvent;
}  // namespace cm

// The engine's settings and its anchor: written at start-up and shut-down on the host's thread,
// otherwise read and written on cm.iothread. The PIN and the feature flags are also changed by the
// host while cm.iothread reads them, so those two are guarded.
class CmContext {
 public:
  static constexpr int32_t kBaseFeatureFlags = 31;
  static constexpr int32_t kDtlsFeatureFlag = 0x20;
  static constexpr size_t kPinMaxLength = 15;

  struct MediaWorker {
    int32_t load = 0;
  };

  static CmContext& instance();

  // Life cycle (host thread).
  bool init(const CmSettings& settings);
  void fini();
  bool createServerApp(const ListenInfo& listen, const MPContextConfig& media);
  bool isInitialised() const { return m_initialised; }
  cm::CMServerApp* app() const { return m_app; }
  // cm.iothread, from the network start.
  void startProbeService();

  // Settings set by the exports and by init.
  void setPin(const char* pin);
  std::string getPin() const;
  int32_t enableDTLS(bool on);
  void enableDiscoverable(bool on);
  void SetMaxResolution(int value);
  void setMode(int mode);

  // Readers for the rest of the engine.
  int32_t getFeatureFlags() const { return m_featureFlags.load(std::memory_order_acquire); }
  int32_t getScreenOrientation() const { return m_screenOrientation.load(std::memory_order_relaxed); }
  ServerNames getServerNames() const;
  void getDeviceId(std::string& out) const;
  RtpReactorHandle* getReactor() const;
  int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay, bool repeat);
  int cancelTimer(int timerId);
  void negotiateVideoFormat(const OvixCastMediaInfoList& offered, OvixCastMediaInfoList& chosen,
                            int deviceType) const;
  void onAuthPassed(const char* /*senderIp*/) {}
  void onAuthFailed(const char* /*senderIp*/) {}
  MediaWorker* acquireMediaWorker();
  void releaseMediaWorker(MediaWorker* worker);
  // The least-loaded worker below 100, else the first; null for an empty list.
  static MediaWorker* pickMediaWorker(const std::vector<MediaWorker*>& workers);

  int32_t lastError() const { return m_lastError; }
  int32_t maxSessions() const { return m_maxSessions; }
  int32_t maxResolution() const { return m_maxResolution.load(std::memory_order_relaxed); }
  int32_t maxFrameRate() const { return m_maxFrameRate.load(std::memory_order_relaxed); }
  int32_t jitterBufferMs() const { return m_jitterBufferMs.load(std::memory_order_relaxed); }
  bool discoverable() const { return m_discoverable; }
  bool iframeOnLoss() const { return m_iframeOnLoss; }
  bool supportMbNalu() const { return m_supportMbNalu; }
  int32_t hbAttempts() const { return m_hbAttempts; }
  int32_t hbInterval() const { return m_hbInterval; }
  int32_t videoTransportMask() const { return m_videoTransportMask; }
  bool mediaTimeoutCheck() const { return m_mediaTimeoutCheck; }
  bool whiteIpListEnabled() const { return m_whiteIpListEnabled; }
  bool hasWhiteIp() const { return m_whiteIp != 0; }
  const std::string& verifyDeviceId() const { return m_verifyDeviceId; }
  const std::string& offCastCode() const { return m_offCastCode; }

  // The host's per-cast requests, posted to cm.iothread: 0 queued, -3 not running.
  int kickOut(int32_t playerId);
  int reqIFrame(int32_t playerId);
  int pausePlaying(int32_t playerId);
  int resumePlaying(int32_t playerId);
  int updateMediaParameter(int32_t playerId, const OvixCastMediaInfoList& list);
  int notifyFullScreenState(int32_t playerId, int32_t fullscreen);
  int MediaReNegotiation(int32_t playerId);
  int setRenderBuffer(int32_t playerId, void* buffer, int32_t size);
  int hangup(int32_t channelId);
  int asyncSetVerifyDeviceId(const char* deviceId);
  int setMdnsWhiteIP(const char* ip);
  // The media-engine layer's session start and stop, posted the same way.
  int startMedia(int32_t playerId, const OvixMediaStartParams& params);
  int stopMedia(int32_t playerId);

  // Setters of cm.iothread.
  void updateDeviceName(const char* name);
  void updateMaxResolution(int value);
  void updateMaxFrameRate(int value);
  void updateCfgEth(const CfgEth& entry);
  void SetMediatimeoutCheck(bool on);
  void EnableWhiteIpList(bool on);
  void SetWhiteIPTimeoutSec(int value);
  void setOffCastCode(const char* code);
  void setScreenOrientation(int value);
  void enableSelectLimitHack(bool on);
  void setVerifyDeviceId(const char* deviceId);
  void SetWhiteIP(const char* ip);
  void checkWhiteIpTimeout();

  void getLocalIpList(std::vector<std::string>& out) const;
  std::string getVersion() const;
  static std::string getUnixSocketPath(const std::string& name);

 private:
  CmContext() = default;
  // Hands a request to cm.iothread; a refused event is released here.
  int post(cm::IEvent* event);
  // Requests are refused from here on (host thread, before the service object stops).
  void closeRequests();
  // Takes the probe service out of its slot, stops and frees it (host thread).
  void stopProbeService();

  cm::CMServerApp* m_app = nullptr;
  // The service object that takes requests, set once it runs and cleared before its stop: a
  // request comes from any thread (a player's decoding thread asks for key frames), even while
  // the host stops the engine. The lock is held only to queue an event, never to wait on cm.iothread.
  std::mutex m_requestsMutex;
  cm::CMServerApp* m_requests = nullptr;
  int32_t m_lastError = 0;
  std::vector<MediaWorker*> m_mediaWorkers;
  mutable std::mutex m_pinMutex;
  std::string m_pin;
  std::atomic<int32_t> m_jitterBufferMs{1000};
  bool m_discoverable = true;
  int32_t m_hbAttempts = 3;
  int32_t m_hbInterval = 3;
  bool m_supportMbNalu = true;
  bool m_iframeOnLoss = true;
  int32_t m_maxSessions = 5;
  // The probe service reads these from its own thread.
  std::atomic<int32_t> m_maxResolution{3};
  std::atomic<int32_t> m_maxFrameRate{60};
  int32_t m_videoTransportMask = 1;
  // Created by startProbeService on cm.iothread, stopped and freed by fini on
  // the host's thread, hence atomic.
  std::atomic<OvixCastProbeService*> m_probeService{nullptr};
  bool m_initialised = false;
  bool m_mediaTimeoutCheck = true;
  bool m_whiteIpListEnabled = false;
  uint32_t m_whiteIp = 0;
  std::string m_whiteIpText = "0.0.0.0";
  int32_t m_whiteIpTimeout = 7200;
  int32_t m_whiteIpMissCount = 0;
  std::string m_verifyDeviceId;
  std::string m_offCastCode;
  std::atomic<int32_t> m_screenOrientation{0};
  std::atomic<int32_t> m_featureFlags{kBaseFeatureFlags};
};
