#pragma once
// The engine's registry of the services it announces on the local network;
// an implementation does the network work.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// TXT entries in the order the record carries them.
using ZeroconfTxtList = std::vector<std::pair<std::string, std::string>>;

class CZeroconf {
 public:
  // Result codes besides 0 (success).
  static constexpr int32_t kDuplicate = 1;
  static constexpr int32_t kNotRegistered = 2;
  static constexpr int32_t kRegisterFailed = 3;
  static constexpr int32_t kDaemonNotRunning = 4;

  // The process-wide registry, a CZeroconfMDNS created on first use.
  static CZeroconf* GetInstance();
  static void ReleaseInstance();

  virtual ~CZeroconf() = default;
  CZeroconf(const CZeroconf&) = delete;
  CZeroconf& operator=(const CZeroconf&) = delete;

  // 0 stored (and announced when started), 1 identifier already stored, else the implementation's failure.
  int32_t PublishService(const std::string& identifier, const std::string& type, const std::string& name,
                         int32_t port, ZeroconfTxtList txt);
  // 2 when the identifier is not stored or the registry is not started.
  int32_t ForceReAnnounceService(const std::string& identifier);
  // false when the identifier is not stored.
  bool RemoveService(const std::string& identifier);
  bool Start();
  void Stop();
  void setStartDaemon(bool enable);

  // Options the engine sets at start-up; none changes what is announced.
  virtual void EnableWhiteList(bool /*enable*/) {}
  virtual void setOptionText(const std::string& /*text*/) {}
  virtual void EnableBoradcast(bool /*enable*/) {}
  virtual void EnableMdnsP2pItfPub(bool /*enable*/) {}
  virtual void EnableSelectLimitHack(bool /*enable*/) {}
  virtual void SetMdnsTCPServerPort(uint16_t /*port*/) {}
  virtual void SetAndroidDeviceName(const std::string& /*name*/) {}

 protected:
  CZeroconf() = default;

  // Called with the table lock held.
  virtual int32_t doPublishService(const std::string& identifier, const std::string& type,
                                   const std::string& name, int32_t port, const ZeroconfTxtList& txt) = 0;
  virtual int32_t doForceReAnnounceService(const std::string& identifier) = 0;
  virtual bool doRemoveService(const std::string& identifier) = 0;
  virtual void doStop() = 0;
  virtual bool doStart() = 0;
  virtual bool isDaemonRunning() { return true; }

  bool startDaemon() const { return startDaemon_.load(); }

 private:
  struct ServiceEntry {
    std::string type;
    std::string name;
    int32_t port = 0;
    ZeroconfTxtList txt;
  };

  bool hasService(const std::string& identifier) const;

  std::atomic<bool> startDaemon_{true};
  std::map<std::string, ServiceEntry> services_;
  std::atomic<bool> started_{false};
  std::mutex lock_;
};
