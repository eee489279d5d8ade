/*
 * Runs two threads over three loopback sockets. Run takes RTP from input_, applies the drop rule,
 * stores the packet and forwards it through output_, while RunFeedback reads RTCP from feedback_
 * and turns NACKs into resends from the store. The store and the never-resend set are shared under
 * mutex_; the counters and the stop flag are atomic. Both loops wait at most 10 ms for a datagram,
 * so they notice the stop flag and the destructor can join them.
 */
#include "rtp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jb_test {

UdpSocket::UdpSocket() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  // The bind used port 0, which lets the kernel pick a free port; getsockname reads back which
  // one.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // A burst from the encoder must not overflow the kernel buffer: only chosen drops count.
  const int size = 8 * 1024 * 1024;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool UdpSocket::Receive(Bytes* out, int timeoutMs, sockaddr_in* from) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  // No UDP payload exceeds 65535 bytes, so nothing is cut off; the buffer is shrunk to the real
  // size below.
  out->resize(65536);
  sockaddr_in src{};
  socklen_t len = sizeof(src);
  const ssize_t n = recvfrom(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&src), &len);
  if (n < 0) return false;
  out->resize(static_cast<size_t>(n));
  if (from != nullptr) *from = src;
  return true;
}

void UdpSocket::SendTo(const Bytes& data, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

RtpRelay::RtpRelay(uint16_t receiverPort, DropRule drop)
    : receiverPort_(receiverPort), drop_(std::move(drop)) {
  // Started in the body, when all members the threads use have been constructed.
  thread_ = std::thread([this] { Run(); });
  feedbackThread_ = std::thread([this] { RunFeedback(); });
}

RtpRelay::~RtpRelay() {
  stop_ = true;
  thread_.join();
  feedbackThread_.join();
}

void RtpRelay::RunFeedback() {
  Bytes datagram;
  while (!stop_) {
    if (feedback_.Receive(&datagram, 10)) HandleRtcp(datagram);
  }
}

// Walks a compound RTCP datagram on its own (independent of the engine's parser):
// generic NACK (205/1) entries are PID + bitmask of following losses, FIR is 206/4.
void RtpRelay::HandleRtcp(const Bytes& d) {
  size_t pos = 0;
  while (pos + 4 <= d.size()) {
    const uint8_t fmt = d[pos] & 0x1F;
    const uint8_t pt = d[pos + 1];
    // The field holds the length in 32-bit words minus one: 3 means 16 bytes. The result is at
    // least 4, so the walk always advances.
    const size_t length = (static_cast<size_t>((d[pos + 2] << 8) | d[pos + 3]) + 1) * 4;
    if ((d[pos] >> 6) != 2 || pos + length > d.size()) return;
    if (pt == 205 && fmt == 1 && length >= 16) {
      ++nacks_;
      std::vector<uint16_t> seqs;
      // Entries follow the 12 bytes of header and SSRCs. PID 100 with mask 0x0005 gives 100, 101
      // and 103; the cast carries 65535 on to 0.
      for (size_t fci = pos + 12; fci + 4 <= pos + length; fci += 4) {
        const uint16_t pid = static_cast<uint16_t>((d[fci] << 8) | d[fci + 1]);
        const uint16_t blp = static_cast<uint16_t>((d[fci + 2] << 8) | d[fci + 3]);
        seqs.push_back(pid);
        for (int bit = 0; bit < 16; ++bit) {
          if (blp & (1 << bit)) seqs.push_back(static_cast<uint16_t>(pid + bit + 1));
        }
      }
      Resend(seqs);
    } else if (pt == 206 && fmt == 4) {
      ++firs_;
    }
    pos += length;
  }
}

void RtpRelay::Run() {
  size_t index = 0;
  Bytes packet;
  while (!stop_) {
    if (!input_.Receive(&packet, 10)) continue;
    if (packet.size() < 12) continue;
    ++received_;
    const uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
    // Called without mutex_ held, so a rule may itself call NeverResend.
    const bool drop = drop_ && drop_(index++, seq, packet);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The number is read again because the rule may have rewritten it. Dropped packets are
      // stored too, and before any forwarding, so a NACK can find them.
      store_[static_cast<uint16_t>((packet[2] << 8) | packet[3])] = packet;
    }
    if (drop) {
      ++dropped_;
      continue;
    }
    output_.SendTo(packet, receiverPort_);
    ++forwarded_;
  }
}

void RtpRelay::NeverResend(uint16_t seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  neverResend_.insert(seq);
}

void RtpRelay::Resend(const std::vector<uint16_t>& seqs) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint16_t seq : seqs) {
    // Barred numbers and numbers not in the store are skipped without counting as resent.
    if (neverResend_.count(seq) != 0) continue;
    auto it = store_.find(seq);
    if (it == store_.end()) continue;
    output_.SendTo(it->second, receiverPort_);
    ++resent_;
  }
}

}  // namespace jb_test
