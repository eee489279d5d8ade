/*
 * Keeps a table of services by identifier and passes changes on to the implementation while the
 * registry is started. Publishing, re-announcing and removing hold lock_ through the
 * implementation's work too, so they run one at a time; Start() and Stop() do not take it. Start()
 * hands over no entry stored before it, and Stop() leaves the table as it is.
 */
#include "zeroconf/zeroconf.h"

#include "common/logger.h"
#include "zeroconf/zeroconf_mdns.h"

namespace {
std::mutex gInstanceLock;
CZeroconf* gInstance = nullptr;
}  // namespace

CZeroconf* CZeroconf::GetInstance() {
  std::lock_guard<std::mutex> guard(gInstanceLock);
  if (!gInstance) gInstance = new CZeroconfMDNS();
  return gInstance;
}

// Pointers handed out earlier are dead after this; the next GetInstance() makes a new registry
// with an empty table.
void CZeroconf::ReleaseInstance() {
  std::lock_guard<std::mutex> guard(gInstanceLock);
  delete gInstance;
  gInstance = nullptr;
}

int32_t CZeroconf::PublishService(const std::string& identifier, const std::string& type,
                                  const std::string& name, int32_t port, ZeroconfTxtList txt) {
  std::lock_guard<std::mutex> guard(lock_);
  // emplace keeps an existing entry, so a second publication under the same identifier changes
  // neither its port nor its texts.
  auto inserted = services_.emplace(identifier, ServiceEntry{type, name, port, std::move(txt)});
  if (!inserted.second) return kDuplicate;
  if (!started_) return 0;
  const ServiceEntry& entry = inserted.first->second;
  // A failed announcement stays stored; the caller repairs it by removing and publishing again.
  int32_t ret = doPublishService(identifier, entry.type, entry.name, entry.port, entry.txt);
  if (ret != 0) LOG_W("PublishService %s ret:%d", identifier.c_str(), ret);
  return ret;
}

int32_t CZeroconf::ForceReAnnounceService(const std::string& identifier) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!hasService(identifier) || !started_) return kNotRegistered;
  return doForceReAnnounceService(identifier);
}

bool CZeroconf::RemoveService(const std::string& identifier) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = services_.find(identifier);
  if (it == services_.end()) return false;
  // The entry goes before the implementation is asked, so a false from the last line does not mean
  // that the entry remains.
  services_.erase(it);
  if (!started_) return true;
  return doRemoveService(identifier);
}

bool CZeroconf::hasService(const std::string& identifier) const { return services_.count(identifier) != 0; }

bool CZeroconf::Start() {
  if (!isDaemonRunning()) return false;
  if (started_) return true;
  started_ = true;
  // A responder that did not start is retried by the next publication.
  doStart();
  return started_;
}

void CZeroconf::Stop() {
  if (!started_) return;
  doStop();
  started_ = false;
}

void CZeroconf::setStartDaemon(bool enable) {
  startDaemon_ = enable;
  LOG_I("setStartDaemon enableDaemon:%d", enable ? 1 : 0);
}
