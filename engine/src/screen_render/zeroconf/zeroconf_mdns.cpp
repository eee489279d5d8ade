/*
 * Registers services with the mDNS responder through dns_sd and keeps them announced by holding a
 * Registration for each identifier; destroying one withdraws its service. A publication first
 * retries a stopped responder, then builds the TXT record, registers, and stores the Registration
 * only on success. Replies are read when a re-announcement drains the socket: onRegisterReply()
 * passes an error to markLost(), and a lost registration is no longer updated. The map has no lock
 * of its own and relies on the one the registry holds around these calls.
 */
#include "zeroconf/zeroconf_mdns.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/logger.h"
#include "ovix_mdns_responder.h"

namespace {

constexpr char kToggleKey[] = "ovixnetdummy";
constexpr char kEvenValue[] = "evendummy";
constexpr char kOddValue[] = "odddummy";
constexpr size_t kMaxTxtValue = 255;
// Replies queue up between ticks; a handful per tick is all a registration produces.
constexpr int kMaxRepliesPerDrain = 16;

const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Size 0 with no buffer lets the library allocate and grow the record itself, which is why the
// destructor must deallocate it.
CZeroconfMDNS::Registration::Registration() { TXTRecordCreate(&txt, 0, nullptr); }

CZeroconfMDNS::Registration::~Registration() {
  // Releasing the reference withdraws the announcement.
  if (service) DNSServiceRefDeallocate(service);
  TXTRecordDeallocate(&txt);
}

CZeroconfMDNS::CZeroconfMDNS() : CZeroconfMDNS(&StartOvixBonjourService, &StopOvixBonjourService) {}

// The final 0 given to setenv keeps a value the environment already has for this variable.
CZeroconfMDNS::CZeroconfMDNS(MdnsDaemonStarter::Call startResponder, MdnsDaemonStarter::Call stopResponder)
    : starter_(std::move(startResponder), std::move(stopResponder)) {
  // Avahi's compatibility layer prints a banner at every first use unless this is set.
  setenv("AVAHI_COMPAT_NOWARN", "1", 0);
}

CZeroconfMDNS::~CZeroconfMDNS() {
  LOG_D("[   mDNS] ~CZeroconfMDNS() Going down! cleaning up...");
  // Withdraws the announcements before the members go: starter_ is destroyed ahead of the map and
  // may block until a running start returns.
  registrations_.clear();
}

void CZeroconfMDNS::EnableWhiteList(bool enable) {
  LOG_I("[   mDNS] EnableWhiteList enable:%d", enable ? 1 : 0);
}

void CZeroconfMDNS::setOptionText(const std::string& /*text*/) {}

void CZeroconfMDNS::EnableBoradcast(bool enable) {
  LOG_I("[   mDNS] EnableBoradcast enable:%d", enable ? 1 : 0);
}

void CZeroconfMDNS::EnableMdnsP2pItfPub(bool enable) {
  LOG_I("[   mDNS] EnableMdnsP2pItfPub enable:%d", enable ? 1 : 0);
}

void CZeroconfMDNS::EnableSelectLimitHack(bool enable) {
  LOG_I("[   mDNS] EnableSelectLimitHack enable:%d", enable ? 1 : 0);
}

void CZeroconfMDNS::SetMdnsTCPServerPort(uint16_t port) {
  LOG_I("[   mDNS] SetMdnsTCPServerPort port:%u", static_cast<unsigned>(port));
}

void CZeroconfMDNS::SetAndroidDeviceName(const std::string& name) {
  LOG_I("[   mDNS] SetAndroidDeviceName name:%s", name.c_str());
}

bool CZeroconfMDNS::doStart() {
  // Cleared before the attempt, so a start that outlasts the 2000 ms wait leaves it false and
  // publications go ahead; in this method only a non-zero result sets it again.
  daemonStopped_ = false;
  if (!startDaemon()) return true;
  std::optional<int32_t> result = starter_.start(kStartWait);
  if (!result) {
    // Registrations made meanwhile fail on their own if the responder never answers.
    LOG_W("[   mDNS] start MDNS daemon still running after %lld ms",
          static_cast<long long>(kStartWait.count()));
    return true;
  }
  if (*result != 0) {
    LOG_E("[   mDNS] start MDNS daemon err:%d", *result);
    daemonStopped_ = true;
    return false;
  }
  LOG_I("[   mDNS] start MDNS daemon err:%d", *result);
  return true;
}

void CZeroconfMDNS::doStop() {
  // May block: the starter waits for a running start before it calls the stop. Registrations stay
  // in the map, and the next publication finds the flag set and starts the responder again.
  if (startDaemon()) starter_.stop();
  daemonStopped_ = true;
}

int32_t CZeroconfMDNS::doPublishService(const std::string& identifier, const std::string& type,
                                        const std::string& name, int32_t port, const ZeroconfTxtList& txt) {
  if (daemonStopped_) {
    doStart();
    if (daemonStopped_) {
      LOG_E("[   mDNS] doPublishService failed identifier: %s type: %s name:%s port:%i", identifier.c_str(),
            type.c_str(), name.c_str(), port);
      return kDaemonNotRunning;
    }
  }
  auto registration = std::make_unique<Registration>();
  LOG_I("[   mDNS] doPublishService identifier: %s type: %s name:%s port:%i", identifier.c_str(),
        type.c_str(), name.c_str(), port);
  for (const auto& entry : txt) {
    size_t length = entry.second.size();
    if (length > kMaxTxtValue) {
      // The TXT format gives a value one length byte; a longer one would wrap and corrupt the record.
      LOG_W("[   mDNS] TXT value of %s cut from %zu to %zu bytes", entry.first.c_str(), length, kMaxTxtValue);
      length = kMaxTxtValue;
    }
    DNSServiceErrorType set = TXTRecordSetValue(&registration->txt, entry.first.c_str(),
                                                static_cast<uint8_t>(length), entry.second.data());
    // A refused entry is only logged, and the registration goes on without it.
    if (set != kDNSServiceErr_NoError)
      LOG_W("[   mDNS] TXT entry %s refused (error = %d)", entry.first.c_str(), set);
  }
  // Interface 0 means all interfaces, and the null domain and host leave both to the responder.
  // The port goes in network byte order, and the last argument comes back as the context of each
  // reply.
  DNSServiceErrorType error =
      DNSServiceRegister(&registration->service, 0, 0, name.c_str(), type.c_str(), nullptr, nullptr,
                         htons(static_cast<uint16_t>(port)), TXTRecordGetLength(&registration->txt),
                         TXTRecordGetBytesPtr(&registration->txt), &CZeroconfMDNS::onRegisterReply, this);
  if (error != kDNSServiceErr_NoError) {
    // The registration's destructor releases a returned reference and the TXT record.
    LOG_E("[   mDNS]: DNSServiceRegister returned (error = %d)", error);
    return kRegisterFailed;
  }
  // An older Registration left under this identifier is destroyed here, so its service is
  // withdrawn after the new one is registered.
  registrations_[identifier] = std::move(registration);
  return 0;
}

int32_t CZeroconfMDNS::doForceReAnnounceService(const std::string& identifier) {
  if (daemonStopped_) {
    doStart();
    return 0;
  }
  LOG_T("[   mDNS] doForceReAnnounceService named: %s", identifier.c_str());
  int32_t ret = kNotRegistered;
  auto it = registrations_.find(identifier);
  if (it != registrations_.end()) {
    Registration& registration = *it->second;
    // Pending replies come first, because a drop by the responder shows in lostError only once its
    // reply has been processed.
    drainReplies(registration);
    if (registration.lostError != kDNSServiceErr_NoError) {
      // Updating a registration the responder has dropped announces nothing; the caller registers anew.
      LOG_W("[   mDNS] registration of %s was dropped by the responder (error = %d)", identifier.c_str(),
            registration.lostError);
    } else {
      // Counts 0, 1, 2 give even, odd, even, so two updates in a row differ and the responder sees
      // changed data to announce.
      const char* value = registration.toggleCount % 2 == 0 ? kEvenValue : kOddValue;
      TXTRecordSetValue(&registration.txt, kToggleKey, static_cast<uint8_t>(strlen(value)), value);
      ++registration.toggleCount;
      // A null record reference stands for the TXT record made with the registration, and a TTL of
      // 0 asks for the default.
      DNSServiceErrorType error =
          DNSServiceUpdateRecord(registration.service, nullptr, 0, TXTRecordGetLength(&registration.txt),
                                 TXTRecordGetBytesPtr(&registration.txt), 0);
      if (error == kDNSServiceErr_NoError) {
        ret = 0;
      } else {
        LOG_W("[   mDNS] DNSServiceUpdateRecord returned (error = %d)", error);
      }
    }
  }
  LOG_T("[   mDNS] doForceReAnnounceService named: %s, ret:%d", identifier.c_str(), ret);
  return ret;
}

bool CZeroconfMDNS::doRemoveService(const std::string& identifier) {
  auto it = registrations_.find(identifier);
  if (it == registrations_.end()) return false;
  registrations_.erase(it);
  LOG_D("[   mDNS]: Removed service %s", identifier.c_str());
  return true;
}

void CZeroconfMDNS::drainReplies(Registration& registration) {
  int fd = DNSServiceRefSockFD(registration.service);
  if (fd < 0) return;
  for (int i = 0; i < kMaxRepliesPerDrain; ++i) {
    pollfd p{fd, POLLIN, 0};
    // Polling with timeout 0 keeps this from blocking, since DNSServiceProcessResult would wait on
    // a socket with nothing to read.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    DNSServiceErrorType error = DNSServiceProcessResult(registration.service);
    if (error != kDNSServiceErr_NoError) {
      // An error here counts as a lost registration as well. lostError is not cleared again, so
      // the identifier must be removed and published anew.
      registration.lostError = error;
      return;
    }
  }
}

// Finds the owner by its reference; a reply for one not in the map changes nothing.
void CZeroconfMDNS::markLost(DNSServiceRef service, DNSServiceErrorType error) {
  for (auto& entry : registrations_) {
    if (entry.second->service == service) entry.second->lostError = error;
  }
}

void DNSSD_API CZeroconfMDNS::onRegisterReply(DNSServiceRef service, DNSServiceFlags flags,
                                              DNSServiceErrorType error, const char* name, const char* type,
                                              const char* domain, void* context) {
  if (!context) return;
  name = orEmpty(name);
  type = orEmpty(type);
  domain = orEmpty(domain);
  if (error == kDNSServiceErr_NoError) {
    if (flags & kDNSServiceFlagsAdd) {
      LOG_D("[   mDNS]: %s.%s%s now registered and active", name, type, domain);
    } else {
      LOG_D("[   mDNS]: %s.%s%s registration removed", name, type, domain);
    }
    return;
  }
  if (error == kDNSServiceErr_NameConflict) {
    LOG_D("[   mDNS]: %s.%s%s Name in use, please choose another", name, type, domain);
  } else {
    LOG_D("[   mDNS]: %s.%s%s error code %d", name, type, domain, error);
  }
  // Only replies we asked for arrive here: the caller holds the registry's lock.
  static_cast<CZeroconfMDNS*>(context)->markLost(service, error);
}
