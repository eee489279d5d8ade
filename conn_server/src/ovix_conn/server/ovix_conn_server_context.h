#pragma once
// The process-wide state behind the C exports: the host's configuration, the loop and the server.
#include <memory>
#include <mutex>
#include <string>

#include "common/comstruct/ovix_conn_update_pack_list.h"
#include "common/comstruct/tavo_pair_info.h"
#include "framework/ovix_async_event_ctx.h"
#include "ovix_conn/server/udp_acceptor.h"
#include "ovix_conn/server/udp_server_session_manager.h"
#include "ovix_conn_server.h"

namespace ovix_conn {

class OvixConnServerContext {
 public:
  static constexpr int kPort = 8165;

  // Created on first use, destroyed at library unload (which stops a running server).
  static OvixConnServerContext& instance();

  // Host threads. Init and Uninit must not be called from a host callback.
  int Init(const OvixConnReceiverInfo* receiverInfo, const OvixConnPairInfo* pairInfo,
           const OvixConnUpdatePackInfo* updatePack, const OvixConnCallbacks* callbacks,
           const OvixConnUpdatePackInfo* updatePack2);
  void Uninit();
  void RequestStartCast(const OvixConnCastTarget* target, int sessionId);
  void RequestEndStartCast(const OvixConnCastTarget* target, int sessionId);
  void ResetReceiverName(const char* name);
  int ResetTavoPairInfo(const OvixConnPairInfo* pairInfo);
  int ResetTavoUpdatePackInfo(const OvixConnUpdatePackInfo* updatePack);

  // Loop thread, between Init and Uninit.
  const OvixConnCallbacks& callbacks() const { return callbacks_; }
  const OvixConnReceiverInfo* receiverInfo() const { return receiverInfo_.get(); }
  const TavoPairInfo* pairInfo() const { return pairInfo_.get(); }
  void SetPairInfo(const TavoPairInfo& info) { pairInfo_ = std::make_unique<TavoPairInfo>(info); }
  const std::string& boxName() const { return boxName_; }
  void SetBoxName(const std::string& name) { boxName_ = name; }
  void UpdatePackRecord(const std::string& firmVer, const std::string& softVer, const std::string& fileUrl,
                        const std::string& fileMd5, int model) {
    updatePacks_.UpdatePackRecord(firmVer, softVer, fileUrl, fileMd5, model);
  }
  const OvixConnUpdatePackRecord* FindUpdatePack(int model) const { return updatePacks_.Find(model); }

  OvixAsyncEventCtx& eventCtx() { return eventCtx_; }
  UDPServerSessionManager& sessionManager() { return sessionManager_; }

 private:
  OvixConnServerContext();
  ~OvixConnServerContext();
  void StopServer();

  std::mutex lifecycleMutex_;
  bool initialised_ = false;
  // Declared first so that it is destroyed last: everything below registers events on its base.
  OvixAsyncEventCtx eventCtx_;
  OvixConnCallbacks callbacks_{};
  std::unique_ptr<OvixConnReceiverInfo> receiverInfo_;
  std::unique_ptr<TavoPairInfo> pairInfo_;
  OvixConnUpdatePackList updatePacks_;
  std::string boxName_;
  std::unique_ptr<UDPAcceptor> acceptor_;
  // Sessions point at their connections, so they go before the acceptor.
  UDPServerSessionManager sessionManager_;
};

}  // namespace ovix_conn
