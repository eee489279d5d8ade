#pragma once
// Announces the registry's services through the dns_sd API (Avahi's
// compatibility library, talking to avahi-daemon).
#include <dns_sd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "zeroconf/mdns_daemon_starter.h"
#include "zeroconf/zeroconf.h"

class CZeroconfMDNS : public CZeroconf {
 public:
  // How long a start waits for the responder check before carrying on.
  static constexpr std::chrono::milliseconds kStartWait{2000};

  CZeroconfMDNS();
  // The responder's start and stop calls, replaceable for tests.
  CZeroconfMDNS(MdnsDaemonStarter::Call startResponder, MdnsDaemonStarter::Call stopResponder);
  ~CZeroconfMDNS() override;

  void EnableWhiteList(bool enable) override;
  void setOptionText(const std::string& text) override;
  void EnableBoradcast(bool enable) override;
  void EnableMdnsP2pItfPub(bool enable) override;
  void EnableSelectLimitHack(bool enable) override;
  void SetMdnsTCPServerPort(uint16_t port) override;
  void SetAndroidDeviceName(const std::string& name) override;

  static void DNSSD_API onRegisterReply(DNSServiceRef service, DNSServiceFlags flags,
                                        DNSServiceErrorType error, const char* name, const char* type,
                                        const char* domain, void* context);

 protected:
  int32_t doPublishService(const std::string& identifier, const std::string& type, const std::string& name,
                           int32_t port, const ZeroconfTxtList& txt) override;
  int32_t doForceReAnnounceService(const std::string& identifier) override;
  bool doRemoveService(const std::string& identifier) override;
  void doStop() override;
  bool doStart() override;

 private:
  struct Registration {
    Registration();
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    DNSServiceRef service = nullptr;
    TXTRecordRef txt;
    int32_t toggleCount = 0;
    // Set by the reply handler when the responder dropped the registration.
    DNSServiceErrorType lostError = kDNSServiceErr_NoError;
  };

  void drainReplies(Registration& registration);
  void markLost(DNSServiceRef service, DNSServiceErrorType error);

  std::map<std::string, std::unique_ptr<Registration>> registrations_;
  std::atomic<bool> daemonStopped_{false};
  MdnsDaemonStarter starter_;
};
