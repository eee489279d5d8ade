#pragma once
// The sender's media side for tests: sends captured RTP packets to the receiver's media port,
// loses the ones a test chooses, and answers the receiver's RTCP on its own RTCP socket:
// a NACK resends what was kept, a FIR is counted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sender_client {

class MediaRelay {
 public:
  // True keeps a packet from the first send (index into the packets, and the packet).
  using LossRule = std::function<bool(size_t index, const std::string& packet)>;
  // True when a lost packet may be resent on a NACK.
  using ResendRule = std::function<bool(uint16_t sequence)>;
  // What came back over RTCP, with its arrival time: a NACK with its numbers, or a new FIR.
  struct Feedback {
    std::chrono::steady_clock::time_point at;
    bool fir = false;
    std::vector<uint16_t> nacked;
  };
  // Called for each packet that goes out (first send or resend), right after it was sent.
  using SendObserver = std::function<void(const std::string& packet, bool resent)>;

  MediaRelay();
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  // Starts answering RTCP that comes back from rtpPort + 1 of the receiver.
  bool start(uint16_t receiverRtpPort);
  void setLoss(LossRule rule) { loss_ = std::move(rule); }
  void setResend(ResendRule rule) { resend_ = std::move(rule); }
  void setSendObserver(SendObserver observer) { observer_ = std::move(observer); }
  // A sender a round trip away: each NACK is answered once (not once per copy of it that
  // arrives) and its resends go out this long after it. Without it every copy is answered at once.
  // Set before start.
  void setResendDelay(std::chrono::milliseconds delay);
  // One reduced-size receiver report to rtpPort + 1, so the receiver knows where RTCP goes.
  void sendRtcpHello();
  // Sends the packets with a pause between them; each one is kept for NACKs.
  void send(const std::vector<std::string>& packets, std::chrono::microseconds gap);
  void stop();

  int firs() const { return firs_.load(); }
  int nacks() const { return nacks_.load(); }
  int resent() const { return resent_.load(); }
  uint16_t rtpPort() const;
  std::vector<Feedback> feedback();

 private:
  void answerRtcp();
  void handleRtcp(const uint8_t* data, size_t length);
  bool sendPacket(const std::string& packet);
  void resend(const std::string& packet);
  // Sends the delayed resends that are due; the time until the next one, at most 10 ms.
  int sendDueResends();

  int rtpFd_ = -1;
  int rtcpFd_ = -1;
  uint16_t receiverPort_ = 0;
  LossRule loss_;
  ResendRule resend_;
  SendObserver observer_;
  std::mutex lock_;
  std::vector<std::string> kept_;  // by sequence number, modulo 65536
  std::atomic<bool> running_{false};
  std::thread rtcpThread_;
  std::atomic<int> firs_{0};
  std::atomic<int> nacks_{0};
  std::atomic<int> resent_{0};
  int lastFirSeq_ = -1;
  std::vector<Feedback> feedback_;
  // RTCP thread only.
  bool delayed_ = false;
  std::chrono::milliseconds resendDelay_{0};
  std::vector<uint8_t> lastNack_;
  std::chrono::steady_clock::time_point lastNackAt_{};
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> pending_;
};

}  // namespace sender_client
