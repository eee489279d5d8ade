#pragma once
// A loopback UDP relay between a real RTP sender and the receiver under test: it keeps
// every packet, drops the ones a test chooses on their first pass, and resends on request.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace jb_test {

using Bytes = std::vector<uint8_t>;

// A UDP socket bound to an ephemeral loopback port.
class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // A datagram within the time-out, or false.
  bool Receive(Bytes* out, int timeoutMs, sockaddr_in* from = nullptr);
  void SendTo(const Bytes& data, uint16_t port);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class RtpRelay {
 public:
  // drop(packet index, sequence number, packet): true drops the packet's first pass. The rule
  // may rewrite the packet; it goes on, and is kept for resends, as rewritten.
  using DropRule = std::function<bool(size_t index, uint16_t seq, Bytes& packet)>;

  RtpRelay(uint16_t receiverPort, DropRule drop);
  ~RtpRelay();

  uint16_t inputPort() const { return input_.port(); }
  // Resends what it holds of these numbers, except what it was told never to resend.
  void Resend(const std::vector<uint16_t>& seqs);
  void NeverResend(uint16_t seq);
  size_t forwarded() const { return forwarded_; }
  size_t dropped() const { return dropped_; }
  size_t resent() const { return resent_; }
  size_t received() const { return received_; }
  // The receiver's RTCP comes here: each NACK is answered, each FIR counted.
  uint16_t feedbackPort() const { return feedback_.port(); }
  size_t nacksReceived() const { return nacks_; }
  size_t firsReceived() const { return firs_; }

 private:
  void Run();
  void RunFeedback();
  void HandleRtcp(const Bytes& datagram);

  const uint16_t receiverPort_;
  DropRule drop_;
  UdpSocket input_;
  UdpSocket output_;
  UdpSocket feedback_;
  std::mutex mutex_;
  std::map<uint16_t, Bytes> store_;
  std::set<uint16_t> neverResend_;
  std::atomic<size_t> forwarded_{0};
  std::atomic<size_t> dropped_{0};
  std::atomic<size_t> resent_{0};
  std::atomic<size_t> received_{0};
  std::atomic<size_t> nacks_{0};
  std::atomic<size_t> firs_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::thread feedbackThread_;
};

}  // namespace jb_test
