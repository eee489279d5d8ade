#pragma once
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <cstdint>
#include <mutex>

class UdpSession;

// The plain RTCP socket on port + 1 of a video media socket, carrying RTCP both ways.
class RtcpEventHdr : public ACE_Event_Handler {
 public:
  RtcpEventHdr(UdpSession* owner, const ACE_INET_Addr& local);
  ~RtcpEventHdr() override;
  RtcpEventHdr(const RtcpEventHdr&) = delete;
  RtcpEventHdr& operator=(const RtcpEventHdr&) = delete;

  bool open();
  ACE_HANDLE get_handle() const override { return socket_.get_handle(); }
  int handle_input(ACE_HANDLE handle) override;
  void stopInput() { stopRequested_ = true; }
  void closeSocket() { socket_.close(); }
  ACE_SOCK_Dgram& socket() { return socket_; }

  // One datagram to the peer of the last RTCP datagram; -1 before any arrived.
  int send(const uint8_t* data, uint32_t length);
  bool hasPeer();

 private:
  UdpSession* owner_;
  ACE_SOCK_Dgram socket_;
  // Written on "cm.iothread", read by the senders' threads.
  std::mutex peerLock_;
  ACE_INET_Addr peer_;
  bool havePeer_ = false;
  ACE_INET_Addr local_;
  bool stopRequested_ = false;
  uint8_t buffer_[1500] = {};
};
