/*
 * Sends RTP packets to a receiver on loopback UDP, dropping those a loss callback picks, and
 * answers the RTCP feedback that comes back. send() runs on the caller's thread and stores packets
 * by sequence number in kept_, while a second thread reads NACKs, looks the packets up there and
 * sends them again, at once or after a delay. lock_ guards kept_ and feedback_, which both sides
 * use. start() has to come before any sending, and stop() ends the thread before it closes the
 * sockets.
 */
#include "sender_client/media_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace sender_client {
namespace {

int boundSocket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one at bind; rtpPort() asks for it afterwards.
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self));
  return fd;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return to;
}

// Reads network byte order: the bytes 0x12, 0x34 give 0x1234.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// One slot for each 16-bit sequence number, so a number read from a packet is an index in range
// without a check.
MediaRelay::MediaRelay() : kept_(65536) {}

MediaRelay::~MediaRelay() { stop(); }

bool MediaRelay::start(uint16_t receiverRtpPort) {
  receiverPort_ = receiverRtpPort;
  rtpFd_ = boundSocket();
  rtcpFd_ = boundSocket();
  if (rtpFd_ < 0 || rtcpFd_ < 0) return false;
  // Set before the thread starts, or answerRtcp() could find it false and return at once.
  running_ = true;
  rtcpThread_ = std::thread([this] { answerRtcp(); });
  return true;
}

uint16_t MediaRelay::rtpPort() const {
  sockaddr_in self{};
  socklen_t length = sizeof(self);
  ::getsockname(rtpFd_, reinterpret_cast<sockaddr*>(&self), &length);
  return ntohs(self.sin_port);
}

void MediaRelay::stop() {
  running_ = false;
  // The thread polls for at most 10 ms at a time, so it soon sees the cleared flag. Joining before
  // the closes keeps it from using a closed descriptor.
  if (rtcpThread_.joinable()) rtcpThread_.join();
  if (rtpFd_ >= 0) ::close(rtpFd_);
  if (rtcpFd_ >= 0) ::close(rtcpFd_);
  rtpFd_ = rtcpFd_ = -1;
}

std::vector<MediaRelay::Feedback> MediaRelay::feedback() {
  std::lock_guard<std::mutex> guard(lock_);
  return feedback_;
}

void MediaRelay::sendRtcpHello() {
  // RR with no report blocks: V=2, PT 201, length 1, the sender's SSRC.
  const uint8_t rr[8] = {0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78};
  // RTCP goes to the port above the RTP port. It leaves from the socket answerRtcp() reads, so
  // replies to its source address arrive there.
  sockaddr_in to = loopback(static_cast<uint16_t>(receiverPort_ + 1));
  ::sendto(rtcpFd_, rr, sizeof(rr), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

bool MediaRelay::sendPacket(const std::string& packet) {
  sockaddr_in to = loopback(receiverPort_);
  return ::sendto(rtpFd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
         static_cast<ssize_t>(packet.size());
}

void MediaRelay::send(const std::vector<std::string>& packets, std::chrono::microseconds gap) {
  for (size_t i = 0; i < packets.size(); ++i) {
    const std::string& p = packets[i];
    // Shorter than the fixed RTP header means no sequence number to file it under. Packets are
    // stored before loss is decided, so a dropped one can still be resent.
    if (p.size() >= 12) {
      std::lock_guard<std::mutex> guard(lock_);
      kept_[be16(reinterpret_cast<const uint8_t*>(p.data()) + 2)] = p;
    }
    // loss_ gets the index within this call, not the sequence number, and true drops the packet.
    // The observer hears only of packets that were really sent; false marks a first sending, true
    // a resend.
    if ((!loss_ || !loss_(i, p)) && sendPacket(p) && observer_) observer_(p, false);
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
  }
}

void MediaRelay::setResendDelay(std::chrono::milliseconds delay) {
  // This also turns on the filter for repeated datagrams in answerRtcp().
  delayed_ = true;
  resendDelay_ = delay;
}

void MediaRelay::resend(const std::string& packet) {
  // An empty string comes from a slot in kept_ that was never filled.
  if (!packet.empty() && sendPacket(packet)) {
    ++resent_;
    if (observer_) observer_(packet, true);
  }
}

int MediaRelay::sendDueResends() {
  const auto now = std::chrono::steady_clock::now();
  // With an unchanging delay the entries are in order of due time, so the loop can stop at the
  // first one not yet due.
  size_t sent = 0;
  while (sent < pending_.size() && pending_[sent].first <= now) resend(pending_[sent++].second);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (pending_.empty()) return 10;
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().first - now).count();
  // The next poll timeout, between 0 and 10 ms: a resend due in 4 ms gives 4, one due in 50 ms
  // gives 10.
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(10, wait)));
}

void MediaRelay::answerRtcp() {
  uint8_t buffer[2048];
  while (running_) {
    pollfd p{rtcpFd_, POLLIN, 0};
    const int waitMs = sendDueResends();
    if (::poll(&p, 1, waitMs) <= 0) continue;
    ssize_t n = ::recv(rtcpFd_, buffer, sizeof(buffer), 0);
    if (n <= 0) continue;
    if (delayed_) {
      // The receiver sends each RTCP datagram several times in a row: one answer for them all.
      const auto now = std::chrono::steady_clock::now();
      const bool copy = lastNack_.size() == static_cast<size_t>(n) &&
                        std::equal(lastNack_.begin(), lastNack_.end(), buffer) &&
                        now - lastNackAt_ < std::chrono::milliseconds(3);
      // Updated for copies too, so the 3 ms count from the latest copy and not from the first.
      lastNack_.assign(buffer, buffer + n);
      lastNackAt_ = now;
      if (copy) continue;
    }
    handleRtcp(buffer, static_cast<size_t>(n));
  }
}

void MediaRelay::handleRtcp(const uint8_t* data, size_t length) {
  size_t at = 0;
  while (at + 4 <= length) {
    const uint8_t fmt = data[at] & 0x1f;
    const uint8_t type = data[at + 1];
    // The length field counts 32-bit words less one: 3 means 16 bytes. The size is thus at least
    // 4, and the loop always moves on.
    const size_t size = (static_cast<size_t>(be16(data + at + 2)) + 1) * 4;
    if (at + size > length) return;
    if (type == 205 && fmt == 1) {
      ++nacks_;
      Feedback nack{std::chrono::steady_clock::now(), false, {}};
      // The entries follow the 4-byte header and two 4-byte SSRCs.
      for (size_t f = at + 12; f + 4 <= at + size; f += 4) {
        const uint16_t pid = be16(data + f);
        const uint16_t blp = be16(data + f + 2);
        // Bit -1 stands for pid itself and bit b for pid + b + 1. With pid 65535 and blp 1, the
        // numbers are 65535 and, wrapped by the cast, 0.
        for (int bit = -1; bit < 16; ++bit) {
          if (bit >= 0 && !(blp & (1 << bit))) continue;
          const uint16_t seq = static_cast<uint16_t>(pid + (bit < 0 ? 0 : bit + 1));
          nack.nacked.push_back(seq);
          // Already listed in nacked, so feedback() shows the request even when the resend is
          // refused.
          if (resend_ && !resend_(seq)) continue;
          std::string packet;
          {
            // Copied under the lock, which is released before the packet is sent or queued.
            std::lock_guard<std::mutex> guard(lock_);
            packet = kept_[seq];
          }
          if (delayed_) {
            pending_.emplace_back(nack.at + resendDelay_, std::move(packet));
          } else {
            resend(packet);
          }
        }
      }
      std::lock_guard<std::mutex> guard(lock_);
      feedback_.push_back(std::move(nack));
    } else if (type == 206 && fmt == 4 && size >= 20) {
      // Each FIR is sent ten times in a row; a new command sequence number tells a new request.
      const uint8_t seq = data[at + 16];
      std::lock_guard<std::mutex> guard(lock_);
      if (seq != lastFirSeq_) {
        lastFirSeq_ = seq;
        ++firs_;
        feedback_.push_back({std::chrono::steady_clock::now(), true, {}});
      }
    }
    at += size;
  }
}

}  // namespace sender_client
