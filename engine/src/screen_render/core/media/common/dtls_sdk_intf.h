#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

// The C entry points of the outside DTLS library ovix_dtls_sdk.
extern "C" {
typedef int (*DtlsLogCallback)(int level, const char* tag, const char* text);
typedef int (*DtlsSendCallback)(const uint8_t* data, int length, void* user);
}

// Binds the outside DTLS library at run time. Without it DTLS stays off and nothing else changes.
class DtlsSdkIntf {
 public:
  static constexpr const char* kLibraryName = "ovix_dtls_sdk";

  static DtlsSdkIntf& instance();

  // Tests bind libraries of their own; the engine uses instance().
  DtlsSdkIntf() = default;
  ~DtlsSdkIntf();
  DtlsSdkIntf(const DtlsSdkIntf&) = delete;
  DtlsSdkIntf& operator=(const DtlsSdkIntf&) = delete;

  // Beside the engine library, then the system library path. True when loaded and complete.
  bool load();
  // The first candidate file that loads is taken; an incomplete one is unloaded again.
  bool load(const std::vector<std::string>& candidates);
  void unload();
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }

  // Each wrapper answers a fixed value when its entry point is not bound.
  const char* getVersionString();
  const char* getErrorString(int error);
  int initCtx(int mode, DtlsLogCallback log);
  void finiCtx();
  int ctxUseCertificate(const char* certificate, const char* key);
  int createSession(DtlsSendCallback send, void* user, uint64_t* handle);
  void destroySession(uint64_t handle);
  int startHandshake(uint64_t handle);
  int doHandshake(uint64_t handle, const uint8_t* data, uint32_t length);
  int isHandshakeDone(uint64_t handle);
  int read(uint64_t handle, uint8_t* buffer, uint32_t length);
  int write(uint64_t handle, const uint8_t* data, uint32_t length);
  // Beyond the twelve: the source of the datagrams fed next, so the library binds a handshake to
  // the sender's port. Optional; -1 without calling anything when the library lacks it.
  int setPeerAddress(uint64_t handle, const sockaddr* address, uint32_t length);

  // What dtls_do_handshake answers while a handshake is under way and wants its timers driven.
  static constexpr int kHandshaking = 1;

 private:
  struct EntryPoints {
    const char* (*getVersionString)();
    const char* (*getErrorString)(int);
    int (*initCtx)(int, DtlsLogCallback);
    void (*finiCtx)();
    int (*ctxUseCertificate)(const char*, const char*);
    int (*createSession)(DtlsSendCallback, void*, uint64_t*);
    void (*destroySession)(uint64_t);
    int (*startHandshake)(uint64_t);
    int (*doHandshake)(uint64_t, const uint8_t*, uint32_t);
    int (*isHandshakeDone)(uint64_t);
    int (*read)(uint64_t, uint8_t*, uint32_t);
    int (*write)(uint64_t, const uint8_t*, uint32_t);
    int (*setPeerAddress)(uint64_t, const sockaddr*, uint32_t);
  };

  bool resolve();

  EntryPoints fn_{};
  std::atomic<bool> loaded_{false};
  void* module_ = nullptr;
};

// Writes the library's log lines into the engine log.
extern "C" int dtlsLogCallback(int level, const char* tag, const char* text);
