/*
 * Owns the server's life cycle and turns host calls into work for the loop thread. Init copies the
 * configuration, opens the UDP acceptor and then starts the event loop; from then on, requests are
 * checked, copied and posted, so the settings that sessions read change on that loop. Uninit tears
 * everything down again, and one mutex keeps starting and stopping from overlapping.
 */
#include "ovix_conn/server/ovix_conn_server_context.h"

#include <cstring>

#include "common/comstruct/field_text.h"
#include "framework/logger.h"
#include "ovix_conn/server/ovix_conn_async_events.h"

namespace ovix_conn {
namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 4;

}  // namespace

OvixConnServerContext& OvixConnServerContext::instance() {
  static OvixConnServerContext context;
  return context;
}

// The manager is the last member, so the others are already built when it receives *this.
OvixConnServerContext::OvixConnServerContext() : sessionManager_(*this) {}

OvixConnServerContext::~OvixConnServerContext() {
  std::lock_guard<std::mutex> lock(lifecycleMutex_);
  if (initialised_) StopServer();
}

int OvixConnServerContext::Init(const OvixConnReceiverInfo* receiverInfo, const OvixConnPairInfo* pairInfo,
                                const OvixConnUpdatePackInfo* updatePack, const OvixConnCallbacks* callbacks,
                                const OvixConnUpdatePackInfo* updatePack2) {
  OVIX_CONN_LOG(kLogInfo, "libovixconn_server version: %d.%d.%d", kVersionMajor, kVersionMinor,
                kVersionPatch);
  if (!callbacks || !receiverInfo) {
    OVIX_CONN_LOG(kLogError, "InitOvixConnect needs the receiver info and the callback table");
    return -1;
  }
  std::lock_guard<std::mutex> lock(lifecycleMutex_);
  if (initialised_) {
    OVIX_CONN_LOG(kLogError, "InitOvixConnect called again without UninitOvixConnect");
    return -1;
  }
  callbacks_ = *callbacks;
  // Copies are kept because the host may free its structs once Init returns, while sessions read
  // them at each connect.
  receiverInfo_ = std::make_unique<OvixConnReceiverInfo>();
  std::memcpy(receiverInfo_.get(), receiverInfo, sizeof(OvixConnReceiverInfo));
  boxName_ = fieldText(receiverInfo->boxName);
  // Without a pair record, dongles get no "pair" until the host gives one.
  pairInfo_.reset();
  if (pairInfo) {
    pairInfo_ = std::make_unique<TavoPairInfo>();
    pairInfo_->assignFrom(*pairInfo);
  }
  if (updatePack) updatePacks_.Append(*updatePack);
  if (updatePack2) updatePacks_.Append(*updatePack2);

  acceptor_ = std::make_unique<UDPAcceptor>(eventCtx_.base(), &sessionManager_, kPort);
  int result = acceptor_->Start();
  // Posted events run even when the socket could not be bound.
  eventCtx_.Start();
  // Set even when the acceptor failed: Init then returns -1, and another Init is refused until
  // Uninit has run.
  initialised_ = true;
  return result;
}

void OvixConnServerContext::Uninit() {
  // Tested before the lock, so a callback never waits here for another thread that is busy
  // stopping the server.
  if (eventCtx_.IsLoopThread()) {
    OVIX_CONN_LOG(kLogError, "UninitOvixConnect called from a callback on the loop thread; ignored");
    return;
  }
  std::lock_guard<std::mutex> lock(lifecycleMutex_);
  StopServer();
}

void OvixConnServerContext::StopServer() {
  // Order matters: the event context shuts first, then the sessions go while the connections they
  // point at still exist, and the acceptor follows.
  eventCtx_.Uninit();
  sessionManager_.Clear();
  if (acceptor_) {
    acceptor_->Stop();
    acceptor_.reset();
  }
  receiverInfo_.reset();
  pairInfo_.reset();
  updatePacks_.Clear();
  initialised_ = false;
}

void OvixConnServerContext::RequestStartCast(const OvixConnCastTarget* target, int sessionId) {
  OVIX_CONN_LOG(kLogInfo, "call OvixConnServerContext::RequestStartCast");
  if (!target) {
    OVIX_CONN_LOG(kLogWarn, "RequestStartCast without a cast target ignored");
    return;
  }
  // The target is copied into the event, so the pointer need not outlive this call.
  eventCtx_.Post(
      new OvixConnCommandAsyncEvent(*this, sessionId, *target, OvixConnCommandAsyncEvent::kStartCast));
}

void OvixConnServerContext::RequestEndStartCast(const OvixConnCastTarget* target, int sessionId) {
  if (!target) {
    OVIX_CONN_LOG(kLogWarn, "RequestEndStartCast without a cast target ignored");
    return;
  }
  eventCtx_.Post(
      new OvixConnCommandAsyncEvent(*this, sessionId, *target, OvixConnCommandAsyncEvent::kEndCast));
}

void OvixConnServerContext::ResetReceiverName(const char* name) {
  if (!name) {
    OVIX_CONN_LOG(kLogWarn, "OvixConnResetReceiverName without a name ignored");
    return;
  }
  eventCtx_.Post(new OvixConnAsyncResetReceiverNameEvent(*this, name));
}

int OvixConnServerContext::ResetTavoPairInfo(const OvixConnPairInfo* pairInfo) {
  if (!pairInfo) {
    OVIX_CONN_LOG(kLogWarn, "OvixConnResetTavoPairInfo without a record ignored");
    return -1;
  }
  // Converted on the caller's thread; a return of 0 means queued, not yet applied. A session reads
  // the pair when it answers a connect, so a change reaches later connects.
  TavoPairInfo info;
  info.assignFrom(*pairInfo);
  eventCtx_.Post(new OvixConnAsyncResetPairinfoEvent(*this, info));
  return 0;
}

int OvixConnServerContext::ResetTavoUpdatePackInfo(const OvixConnUpdatePackInfo* updatePack) {
  if (!updatePack) {
    OVIX_CONN_LOG(kLogWarn, "OvixConnResetTavoUpdatePackInfo without a record ignored");
    return -1;
  }
  eventCtx_.Post(new OvixConnAsyncResetUpdatePackInfoEvent(*this, *updatePack));
  return 0;
}

}  // namespace ovix_conn
