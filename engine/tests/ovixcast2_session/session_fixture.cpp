#include "session_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace session_test {

namespace {

// A UDP port that was free a moment ago on 127.0.0.1.
uint16_t freeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero here, so bind lets the kernel choose one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Keeps the value rather than the pointer, with a null argument recorded as nullopt.
std::optional<VideoMediaInfo> copyOf(const VideoMediaInfo* media) {
  if (media == nullptr) return std::nullopt;
  return *media;
}

}  // namespace

bool eventually(cm::IOThread& thread, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (runOn(thread, condition)) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look after the deadline: it catches a change made during the final sleep, and a zero
  // timeout still tests the condition once.
  return runOn(thread, condition);
}

int32_t ScriptedCallUser::onOvixCast2NewCall(std::shared_ptr<cm::OvixCast2Call> call, int32_t vport,
                                             int32_t vtran_type, int32_t v_tran_ft, int32_t aport,
                                             int32_t atran_type, int32_t a_tran_ft, int32_t player_mode,
                                             const Cast2HostInfo* host, const Cast2SenderInfo* sender,
                                             const VideoMediaInfoList& offered) {
  // Filled by position, so the order must match the fields of NewCall. host and sender are
  // dereferenced and must not be null.
  NewCall record{call,      vport,       vtran_type, v_tran_ft, aport, atran_type,
                 a_tran_ft, player_mode, *host,      *sender,   {}};
  for (const auto& media : offered) record.offered.push_back(*media);
  // Recorded before the hook and the verdict, so duringNewCall finds its call at the back and
  // rejected calls are listed too.
  newCalls.push_back(record);
  if (duringNewCall) duringNewCall(*call);
  if (rejectWith != 0) {
    call->reject(rejectWith);
    return 1;
  }
  call->setChannelId(nextChannelId++);
  std::vector<VideoMediaInfo> formats(static_cast<size_t>(answerFormats));
  // With answerFormats at 2, the two formats differ only in their fourth argument, 1 and 2.
  for (size_t i = 0; i < formats.size(); ++i)
    formats[i].init(30, 60, 4000, static_cast<int>(i + 1), 1280, 720);
  Cast2ChannelAnswer local;
  local.vport = 20000;
  local.aport = 20002;
  local.mport = 20004;
  local.v_tran_ft = v_tran_ft;
  local.a_tran_ft = a_tran_ft;
  // Points into the local vector, so it is valid only until this function returns.
  local.v_media = formats.empty() ? nullptr : formats.data();
  local.v_media_count = static_cast<int32_t>(formats.size());
  call->accept(local);
  return 0;
}

void ScriptedCallUser::onOvixCast2CallEnd(std::shared_ptr<cm::OvixCast2Call> call, int32_t reason) {
  ends.emplace_back(call.get(), reason);
}

void ScriptedCallUser::onOvixCast2CallUpdate(std::shared_ptr<cm::OvixCast2Call> call, int32_t ctrl,
                                             int32_t value) {
  updates.emplace_back(call.get(), ctrl, value);
}

int32_t ScriptedCallUser::onOvixCast2CallLostHeartbeat(std::shared_ptr<cm::OvixCast2Call>,
                                                       int32_t lossCount) {
  lostCounts.push_back(lossCount);
  return lostAnswer;
}

void ScriptedCallUser::onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<cm::OvixCast2Call>) {
  ++cancelWarnings;
}

void ScriptedCallUser::onOvixCast2CallUpdateMediaRsp(std::shared_ptr<cm::OvixCast2Call>,
                                                     const VideoMediaInfo* media) {
  mediaRsps.push_back(copyOf(media));
}

std::unique_ptr<VideoMediaInfo> ScriptedCallUser::onOvixCast2CallReMediaNegotiation(
    std::shared_ptr<cm::OvixCast2Call>, const VideoMediaInfo* offered) {
  mediaOffers.push_back(copyOf(offered));
  if (refuseMedia || offered == nullptr) return nullptr;
  // Everything but the bitrate echoes the offer: one of 4000 comes back as 2000.
  auto answer = std::make_unique<VideoMediaInfo>(*offered);
  answer->bitrate = 2000;
  return answer;
}

SessionHarness::SessionHarness(int32_t secondMs, unsigned udpSweepMs, cm::OvixCast2CallUser* callUser) {
  if (thread.start(true) != 0) return;
  // With an outside callUser the harness's own user records nothing, and that object must outlive
  // the harness.
  cm::OvixCast2CallUser* reportTo = callUser ? callUser : &user;
  port_ = onThread([this, secondMs, udpSweepMs, reportTo]() -> uint16_t {
    udpSessions = std::make_unique<cm::OvixCast2UdpSessionManager>(reportTo);
    tcpSessions = std::make_unique<cm::OvixCast2SessionManager>(reportTo);
    udpSessions->setSecondMs(secondMs);
    tcpSessions->setSecondMs(secondMs);
    // The engine listens for both on one port number; a few tries find one free for both.
    for (int attempt = 0; attempt < 10; ++attempt) {
      // Another process can take the port between the probe and startListen, or TCP may already
      // use it; either way the loop probes again.
      const uint16_t port = freeUdpPort();
      udpAcceptor = std::make_unique<cm::UdpAcceptornew>(&thread, udpSessions.get(), udpSweepMs);
      tcpAcceptor = std::make_unique<cm::TcpAcceptor>(&thread, tcpSessions.get());
      if (udpAcceptor->startListen(port, INADDR_LOOPBACK) == 0 &&
          tcpAcceptor->startListen(port, INADDR_LOOPBACK) == 0) {
        return port;
      }
    }
    udpAcceptor.reset();
    tcpAcceptor.reset();
    return 0;
  });
}

SessionHarness::~SessionHarness() {
  if (!thread.isStarted()) return;
  onThread([this] {
    // The acceptors close what is still open, so every session leaves its manager here.
    udpAcceptor.reset();
    // Acceptors hold raw pointers to the managers, so they go first.
    tcpAcceptor.reset();
    udpSessions.reset();
    tcpSessions.reset();
    return 0;
  });
  // Stopped only now, because the teardown above has to run on this thread.
  thread.stop();
  thread.join();
}

// Null unless exactly one session exists. The pointer is borrowed from the manager, so use it
// within the same onThread call.
cm::OvixCast2UdpServerSession* SessionHarness::udpSession() const {
  return udpSessions && udpSessions->sessions().size() == 1 ? udpSessions->sessions().front().get() : nullptr;
}

cm::OvixCast2ServerSession* SessionHarness::tcpSession() const {
  return tcpSessions && tcpSessions->sessions().size() == 1 ? tcpSessions->sessions().front().get() : nullptr;
}

}  // namespace session_test
