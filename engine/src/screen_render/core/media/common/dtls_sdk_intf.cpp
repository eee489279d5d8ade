/*
 * Loads the DTLS library at run time and forwards calls to the entry points found in it, so a
 * missing library is a failed load and not a link error. load takes the first candidate that
 * opens, resolve fills the function table, and loaded_ is set only when the required entry points
 * are all there. Each forwarder tests its own pointer and returns a fallback, or does nothing,
 * when the table is empty.
 */
#include "core/media/common/dtls_sdk_intf.h"

#include "common/logger.h"
#include "platform/shared_library.h"

namespace {

template <typename Fn>
bool bindEntryPoint(void* module, const char* name, Fn& slot) {
  // The cast is unchecked, so Fn must match the library's own signature for that name.
  slot = reinterpret_cast<Fn>(platform::findSymbol(module, name));
  if (!slot) LOG_W("DtlsSdkIntf: failed to resolve %s", name);
  return slot != nullptr;
}

}  // namespace

extern "C" int dtlsLogCallback(int level, const char* tag, const char* text) {
  // Levels 3 and 4 become warning and error; any other level is logged as information.
  uint32_t engineLevel = level == 3 ? LOG_WARN : level == 4 ? LOG_ERROR : LOG_INFO;
  OVIX_LOG(engineLevel, "[dtls][%s] %s", tag ? tag : "", text ? text : "");
  return 0;
}

DtlsSdkIntf& DtlsSdkIntf::instance() {
  static DtlsSdkIntf intf;
  return intf;
}

DtlsSdkIntf::~DtlsSdkIntf() { unload(); }

bool DtlsSdkIntf::load() {
  return load(
      platform::sharedLibraryCandidates(kLibraryName, reinterpret_cast<const void*>(&dtlsLogCallback)));
}

bool DtlsSdkIntf::load(const std::vector<std::string>& candidates) {
  if (loaded()) return true;
  for (const std::string& file : candidates) {
    module_ = platform::openSharedLibrary(file);
    // If this file then lacks a required function, load fails without trying the later candidates.
    if (module_) break;
  }
  if (!module_) {
    LOG_W("DtlsSdkIntf: DTLS library not found, DTLS will be unavailable");
    return false;
  }
  if (!resolve()) {
    LOG_W("DtlsSdkIntf: critical DTLS functions missing, unloading");
    // loaded_ is still false here, so unload goes by module_ to know there is something to close.
    unload();
    return false;
  }
  // Set last with release order, so a thread that reads the flag with acquire order also sees the
  // filled table.
  loaded_.store(true, std::memory_order_release);
  return true;
}

bool DtlsSdkIntf::resolve() {
  // Every name is tried, so the log lists all that are missing.
  bool complete = true;
  // `&=` evaluates its right side whatever `complete` holds, which `&&` would not.
  complete &= bindEntryPoint(module_, "dtls_get_version_string", fn_.getVersionString);
  complete &= bindEntryPoint(module_, "dtls_get_error_string", fn_.getErrorString);
  complete &= bindEntryPoint(module_, "dtls_init_ctx", fn_.initCtx);
  complete &= bindEntryPoint(module_, "dtls_fini_ctx", fn_.finiCtx);
  complete &= bindEntryPoint(module_, "dtls_ctx_use_certificate", fn_.ctxUseCertificate);
  complete &= bindEntryPoint(module_, "dtls_create_session", fn_.createSession);
  complete &= bindEntryPoint(module_, "dtls_destroy_session", fn_.destroySession);
  complete &= bindEntryPoint(module_, "dtls_start_handshake", fn_.startHandshake);
  complete &= bindEntryPoint(module_, "dtls_do_handshake", fn_.doHandshake);
  complete &= bindEntryPoint(module_, "dtls_is_handshake_done", fn_.isHandshakeDone);
  complete &= bindEntryPoint(module_, "dtls_read", fn_.read);
  complete &= bindEntryPoint(module_, "dtls_write", fn_.write);
  // Not required: without it the library serves every datagram as from one peer.
  fn_.setPeerAddress =
      reinterpret_cast<decltype(fn_.setPeerAddress)>(platform::findSymbol(module_, "dtls_set_peer_address"));
  return complete;
}

void DtlsSdkIntf::unload() {
  // Makes a repeated unload do nothing, such as the destructor's after a failed load.
  if (!loaded() && !module_) return;
  // Has to run before the library is closed, since the pointer leads into its code.
  if (fn_.finiCtx) fn_.finiCtx();
  platform::closeSharedLibrary(module_);
  module_ = nullptr;
  fn_ = EntryPoints{};
  loaded_.store(false, std::memory_order_release);
}

const char* DtlsSdkIntf::getVersionString() {
  return fn_.getVersionString ? fn_.getVersionString() : nullptr;
}
const char* DtlsSdkIntf::getErrorString(int error) {
  return fn_.getErrorString ? fn_.getErrorString(error) : nullptr;
}
int DtlsSdkIntf::initCtx(int mode, DtlsLogCallback log) { return fn_.initCtx ? fn_.initCtx(mode, log) : -1; }
void DtlsSdkIntf::finiCtx() {
  if (fn_.finiCtx) fn_.finiCtx();
}
int DtlsSdkIntf::ctxUseCertificate(const char* certificate, const char* key) {
  return fn_.ctxUseCertificate ? fn_.ctxUseCertificate(certificate, key) : -1;
}
int DtlsSdkIntf::createSession(DtlsSendCallback send, void* user, uint64_t* handle) {
  return fn_.createSession ? fn_.createSession(send, user, handle) : -1;
}
void DtlsSdkIntf::destroySession(uint64_t handle) {
  if (fn_.destroySession) fn_.destroySession(handle);
}
int DtlsSdkIntf::startHandshake(uint64_t handle) {
  return fn_.startHandshake ? fn_.startHandshake(handle) : -1;
}
int DtlsSdkIntf::doHandshake(uint64_t handle, const uint8_t* data, uint32_t length) {
  return fn_.doHandshake ? fn_.doHandshake(handle, data, length) : -1;
}
int DtlsSdkIntf::isHandshakeDone(uint64_t handle) {
  // 0 and not -1, so a caller testing for nonzero does not take a missing library for a finished
  // handshake.
  return fn_.isHandshakeDone ? fn_.isHandshakeDone(handle) : 0;
}
int DtlsSdkIntf::read(uint64_t handle, uint8_t* buffer, uint32_t length) {
  return fn_.read ? fn_.read(handle, buffer, length) : -1;
}
int DtlsSdkIntf::write(uint64_t handle, const uint8_t* data, uint32_t length) {
  return fn_.write ? fn_.write(handle, data, length) : -1;
}
int DtlsSdkIntf::setPeerAddress(uint64_t handle, const sockaddr* address, uint32_t length) {
  // Can give -1 even with the library loaded, because resolve treats this entry point as optional.
  return fn_.setPeerAddress ? fn_.setPeerAddress(handle, address, length) : -1;
}
