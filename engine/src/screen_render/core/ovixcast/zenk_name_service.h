#pragma once
// A UDP responder on port 8089 that answers a fixed-layout name request with
// the receiver's name and signalling port. Built for completeness; the engine
// never starts one.
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/Reactor.h>
#include <ace/SOCK_Dgram.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cm {

// What the responder reads of the engine for each request.
struct ZenkNameInfo {
  bool discoverable = false;
  std::string pin;
  std::string deviceName;  // as the engine keeps it (ANSI code page)
  uint16_t basePort = 8188;
};
using ZenkNameInfoSource = std::function<ZenkNameInfo()>;

class ZenkNameService : public ACE_Event_Handler {
 public:
  static constexpr uint16_t kPort = 8089;
  static constexpr size_t kRequestSize = 80;
  static constexpr size_t kReplySize = 384;
  static constexpr size_t kMaxDatagram = 1024;
  static constexpr uint32_t kRequestMagic = 0xFFFEFDFC;
  static constexpr uint32_t kReplyMagic = 0xABCDEF01;

  // Opens nothing yet; `info` is read on the reactor thread for every request.
  ZenkNameService(ZenkNameInfoSource info, ACE_Reactor* reactor);
  ~ZenkNameService() override;
  ZenkNameService(const ZenkNameService&) = delete;
  ZenkNameService& operator=(const ZenkNameService&) = delete;

  // Binds port 8089 on every IPv4 address and registers for read events; call on the reactor thread.
  bool open();
  // Leaves the reactor and closes the socket; call on the reactor thread.
  void close();

  ACE_HANDLE get_handle() const override;
  int handle_input(ACE_HANDLE handle) override;

 private:
  ACE_INET_Addr localAddr_;
  ACE_SOCK_Dgram socket_;
  char devSeq_[64] = {};
  ZenkNameInfoSource info_;
  bool registered_ = false;
};

}  // namespace cm
