/*
 * Exercises SessionManager and its server sessions over real loopback TCP: a peer socket on the
 * test thread sends binary PDUs, then reads the replies back and decodes them. The sessions run on
 * a reactor thread, so the tests reach them through runOn and use eventually or waitForEvents
 * where work finishes later. Incoming calls pass from the session to a fake registry, which
 * answers them and records events under a mutex. The usual order is connect, log in, set up a call
 * with the uid received, then trigger the behaviour under test.
 */
#include "core/ovixcast/server_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../transport/transport_test_support.h"
#include "core/ovixcast/call.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_call_user.h"
#include "core/ovixcast/live_role.h"
#include "core/ovixcast/session_manager.h"
#include "core/ovixcast/tcp_connection.h"
#include "gen1_pdu_helpers.h"
#include "interface/interface/cm_context.h"

namespace {

using namespace transport_test;
using gen1_test::callOnlyPdu;
using gen1_test::loginPdu;
using gen1_test::setupPdu;

// Stands in for the call registry: keeps each call until it ends and answers call-ins as told.
class FakeCallUser : public cm::ICallUser {
 public:
  // One recorded callback. The address fields are filled for "new" events and the reason for "end"
  // events; elsewhere they keep their defaults.
  struct Event {
    std::string what;
    CallID callId{};
    int reason = 0;
    int clientType = 0;
    uint32_t audioIp = 0;
    uint32_t videoIp = 0;
    std::string ipText;
  };

  // Stores the call before answering it, and records the event only after the answer. A peer can
  // therefore have its reply before the event is visible, which is why tests call waitForEvents
  // even after reading the reply.
  int onNewCall(std::shared_ptr<cm::Call> call, MediaDesp* media, UserInfo* user) override {
    Event e = eventOf("new", call);
    e.audioIp = media->audioIp.ip;
    e.videoIp = media->videoIp.ip;
    e.ipText = PrendaPdu::text(user->IpAddr);
    calls.push_back(call);
    if (answer == 0) {
      call->accept(media);
    } else {
      call->reject(answer);
    }
    add(e);
    return 0;
  }
  void onConnectCall(std::shared_ptr<cm::Call> call, MediaDesp*) override { add(eventOf("connect", call)); }
  void onCallEnd(std::shared_ptr<cm::Call> call, int reason) override {
    Event e = eventOf("end", call);
    e.reason = reason;
    // Like the registry, the call is let go when it ends.
    for (auto it = calls.begin(); it != calls.end(); ++it) {
      // Erasing invalidates the iterator, so the loop stops at the first match. The event is added
      // after this, so a test that sees "end" knows that the list no longer holds the call.
      if (*it == call) {
        calls.erase(it);
        break;
      }
    }
    add(e);
  }
  void onCallUpdate(std::shared_ptr<cm::Call> call, MediaDesp*) override { add(eventOf("update", call)); }
  void onIFrameRequest(std::shared_ptr<cm::Call> call) override { add(eventOf("iframe", call)); }

  // Returns a copy, so a test can index the events without the lock while the reactor thread adds
  // more.
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits for at least this many events since the test began, not for new ones. Nothing removes
  // events, so a satisfied count stays satisfied and indexes stay stable. Returns false on
  // timeout.
  bool waitForEvents(size_t count, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  // Reactor thread only.
  int answer = 0;
  // Strong references that keep the calls alive. TearDown drops them on the reactor thread before
  // it deletes the manager.
  std::vector<std::shared_ptr<cm::Call>> calls;

 private:
  static Event eventOf(const char* what, const std::shared_ptr<cm::Call>& call) {
    Event e;
    e.what = what;
    e.callId = *call->getCallId();
    e.clientType = call->getClientType();
    return e;
  }
  void add(const Event& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// One reply as read from the socket. If the header does not arrive whole, it stays zeroed with an
// empty body.
struct Answer {
  PduHeader header{};
  std::string body;
};

// Gives each test its own reactor thread, port and manager. The PIN and the live role are
// process-wide instead, so TearDown has to reset them.
class Gen1SessionTest : public ::testing::Test {
 protected:
  static constexpr const char* kPin = "2468";

  void SetUp() override {
    CmContext::instance().setPin(kPin);
    ASSERT_EQ(thread_.start(true), 0);
    port_ = freePort(SOCK_STREAM);
    cm::SessionTimeouts timeouts;
    // ACE_Time_Value takes seconds and microseconds, so this is 150 ms, short enough for a test to
    // wait out.
    timeouts.heartbeat = ACE_Time_Value(0, 150 * 1000);
    int rc = runOn(thread_, [&] {
      manager_ = new cm::SessionManager(&thread_, &user_, timeouts);
      return manager_->startListen(port_, kLoopback);
    });
    ASSERT_EQ(rc, 0);
  }
  // The order matters: calls are released first, then the manager is deleted, both on the reactor
  // thread, and only then is that thread stopped and joined.
  void TearDown() override {
    CmContext::instance().setPin("");
    cm::liveRole() = 0;
    runOn(thread_, [&] {
      user_.calls.clear();
      delete manager_;
    });
    thread_.stop();
    thread_.join();
  }

  void connect(PeerSocket& peer) {
    ASSERT_TRUE(peer.connectTo(port_));
    // A TCP connect can succeed before the reactor thread has accepted it, so wait for the session
    // to be listed. The check is for at least one session, so it proves the new one only if the
    // list was empty before.
    ASSERT_TRUE(eventually(thread_, [&] { return manager_->getSessions().size() >= 1; }));
  }
  // Reads the fixed-size header first, because only it tells how many body bytes follow. It
  // returns a value, which rules out ASSERT macros, so a short header is reported with
  // ADD_FAILURE.
  static Answer read(PeerSocket& peer) {
    Answer a;
    std::string head = peer.readBytes(PduHeader::kSize);
    if (head.size() != PduHeader::kSize) {
      ADD_FAILURE() << "no answer";
      return a;
    }
    PrendaPdu::decodeHeader(head.data(), head.size(), &a.header);
    a.body = peer.readBytes(a.header.bodyLength);
    return a;
  }
  static LoginResp loginAnswer(const Answer& a) {
    LoginResp r{};
    EXPECT_EQ(a.header.type, 0x15002u);
    EXPECT_EQ(PrendaPdu::decodeLoginResp(a.body.data(), a.body.size(), &r), 0);
    return r;
  }
  static SetupCallResp setupAnswer(const Answer& a) {
    SetupCallResp r{};
    EXPECT_EQ(a.header.type, 0x15006u);
    EXPECT_EQ(a.header.bodyLength, 1176u);
    EXPECT_EQ(PrendaPdu::decodeSetupCallResp(a.body.data(), a.body.size(), &r), 0);
    return r;
  }
  // Logs in with the right PIN; answers the uid given.
  uint32_t login(PeerSocket& peer) {
    peer.sendAll(loginPdu("", kPin));
    LoginResp r = loginAnswer(read(peer));
    EXPECT_EQ(r.result, 0);
    return r.info.uid;
  }
  // The shared_ptr is copied on the reactor thread and keeps the session object alive even after
  // the manager drops it. Null when there is no session.
  std::shared_ptr<cm::ServerSession> onlySession() {
    return runOn(thread_,
                 [&] { return manager_->getSessions().empty() ? nullptr : manager_->getSessions().front(); });
  }

  cm::IOThread thread_{"cm.iothread"};
  FakeCallUser user_;
  // Owned by the fixture, but created and deleted on the reactor thread.
  cm::SessionManager* manager_ = nullptr;
  uint16_t port_ = 0;
};

// One login: pin is what the server is configured with, auth is what the peer offers, and userName
// is the name the session should end up with.
struct LoginCase {
  const char* name;
  const char* pin;
  const char* user;
  const char* auth;
  int32_t result;
  const char* userName;
};

TEST_F(Gen1SessionTest, LoginIsCheckedAgainstThePin) {
  auto& log = LogCapture::start();
  const LoginCase cases[] = {
      {"right PIN, no user name", "2468", "", "2468", 0, "user100"},
      {"wrong PIN", "2468", "alice", "24680", -16, "alice"},
      {"no PIN set, none offered", "", "bob", "", 0, "bob"},
      {"no PIN set, one offered", "", "carol", "1357", -16, "carol"},
  };
  // A refused login uses up a uid as well, so the four rows expect 100, 101, 102 and 103.
  uint32_t expectedUid = 100;
  // The wrong PIN "24680" begins with the right one, "2468", so a comparison of the prefix alone
  // would fail this table. With no PIN set, only an empty offer passes.
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    CmContext::instance().setPin(c.pin);
    PeerSocket peer(SOCK_STREAM);
    connect(peer);
    peer.sendAll(loginPdu(c.user, c.auth));
    Answer a = read(peer);
    // The verdict travels in the body; the header's result stays 0.
    EXPECT_EQ(a.header.result, 0);
    EXPECT_EQ(a.header.bodyLength, 132u);
    LoginResp r = loginAnswer(a);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.info.attr, 3u);
    EXPECT_EQ(r.info.uid, expectedUid++);
    auto session = onlySession();
    ASSERT_TRUE(session);
    // An empty user name is replaced by "user" plus the uid, so the first row, with uid 100,
    // becomes "user100". A refused login still stores the name offered.
    EXPECT_EQ(runOn(thread_, [&] { return session->getUserName(); }), c.userName);
    EXPECT_FALSE(runOn(thread_, [&] { return session->idleTimerArmed(); }));
    EXPECT_EQ(runOn(thread_, [&] { return session->isLoggedIn(); }), c.result == 0);
    peer.closeNow();
    // The next round's connect and onlySession would pick up this session if it were still listed.
    ASSERT_TRUE(eventually(thread_, [&] { return manager_->getSessions().empty(); }));
  }
  // Neither the offered nor the configured PIN reaches the log.
  EXPECT_TRUE(log.containing("24680").empty());
  EXPECT_TRUE(log.containing("1357").empty());
  // This line must be present, which also shows that the capture was working when the two searches
  // above found nothing.
  EXPECT_FALSE(log.containing("PIN check failed").empty());
  Logger::instance().setTraceSink(nullptr);
}

TEST_F(Gen1SessionTest, CallInIsRefusedUnlessLoggedInWithItsOwnUid) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  peer.sendAll(setupPdu({100, 1}));  // before any login
  SetupCallResp r = setupAnswer(read(peer));
  EXPECT_EQ(r.result, -14);

  // A failed login leaves the connection open but grants nothing: the setup that follows is still
  // refused, with -14 in both header and body.
  peer.sendAll(loginPdu("", "wrong"));
  EXPECT_EQ(loginAnswer(read(peer)).result, -16);
  peer.sendAll(setupPdu({101, 1}));
  Answer a = read(peer);
  EXPECT_EQ(a.header.result, -14);
  EXPECT_EQ(setupAnswer(a).result, -14);

  uint32_t uid = login(peer);
  peer.sendAll(setupPdu({uid + 7, 1}));  // somebody else's uid
  EXPECT_EQ(setupAnswer(read(peer)).result, -14);
  peer.sendAll(setupPdu({uid, 2}, MediaDesp::kTypeLive));  // live calls need the master role
  EXPECT_EQ(setupAnswer(read(peer)).result, -14);
  // The session turned these calls down itself; the registry was not asked.
  EXPECT_TRUE(user_.events().empty());
}

TEST_F(Gen1SessionTest, AcceptedCallCarriesThePeerAddressAndKeepsItsId) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  uint32_t uid = login(peer);
  peer.sendAll(setupPdu({uid, 1}));
  Answer a = read(peer);
  EXPECT_EQ(a.header.result, 0);
  SetupCallResp r = setupAnswer(a);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.callId.uid, uid);
  EXPECT_EQ(r.callId.callNo, 1u);
  // The answer echoes the description the registry accepted, with the real peer address.
  EXPECT_EQ(r.media.audioIp.ip, 0x7F000001u);

  ASSERT_TRUE(user_.waitForEvents(1));
  FakeCallUser::Event e = user_.events()[0];
  EXPECT_EQ(e.what, "new");
  EXPECT_EQ(e.audioIp, 0x7F000001u);
  EXPECT_EQ(e.videoIp, 0x7F000001u);
  EXPECT_EQ(e.ipText, "127.0.0.1");
  EXPECT_EQ(e.clientType, 1);

  // The same CallID again is refused; the first call stays.
  peer.sendAll(setupPdu({uid, 1}));
  EXPECT_EQ(setupAnswer(read(peer)).result, -14);
  // Still one event, so the duplicate was refused without reaching the registry.
  EXPECT_EQ(user_.events().size(), 1u);
  EXPECT_EQ(runOn(thread_, [&] { return manager_->getSessions().front()->callCount(); }), 1u);

  // A refusal by the registry: -14 in the header, its reason in the body.
  runOn(thread_, [&] { user_.answer = -15; });
  peer.sendAll(setupPdu({uid, 2}));
  a = read(peer);
  EXPECT_EQ(a.header.result, -14);
  EXPECT_EQ(setupAnswer(a).result, -15);

  // Requests for a call the session does not hold only log.
  peer.sendAll(callOnlyPdu(PduType::IFrameRqst, {uid, 1}));  // an ordinary call: not forwarded
  peer.sendAll(callOnlyPdu(PduType::HangupCallRqst, {uid, 9}));
  peer.sendAll(callOnlyPdu(PduType::HangupCallRqst, {uid, 1}));
  // The three events are "new" for call 1, "new" for the refused call 2, and "end" for call 1. The
  // requests arrive in order on one stream, so a forwarded I-frame request or an "end" for call 9
  // would have taken index 2.
  ASSERT_TRUE(user_.waitForEvents(3));
  e = user_.events()[2];
  EXPECT_EQ(e.what, "end");
  EXPECT_EQ(e.callId.callNo, 1u);
  EXPECT_EQ(e.reason, 0);
  EXPECT_TRUE(peer.quietFor(50ms));
}

TEST_F(Gen1SessionTest, SilenceAfterAHeartbeatEndsTheCall) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  uint32_t uid = login(peer);
  peer.sendAll(setupPdu({uid, 1}));
  setupAnswer(read(peer));
  peer.sendAll(callOnlyPdu(PduType::HeartbeatRqst, {uid, 1}));
  // The two events are "new" and "end". The 150 ms heartbeat limit runs out well within the 3 s
  // that waitForEvents allows.
  ASSERT_TRUE(user_.waitForEvents(2));
  FakeCallUser::Event e = user_.events()[1];
  EXPECT_EQ(e.what, "end");
  EXPECT_EQ(e.reason, 0);
  // Nothing is sent and the connection stays.
  EXPECT_TRUE(peer.quietFor(50ms));
  auto session = onlySession();
  ASSERT_TRUE(session);
  EXPECT_EQ(runOn(thread_, [&] { return session->callCount(); }), 0u);
  // With no call left, the heartbeat timer must not keep running.
  EXPECT_FALSE(runOn(thread_, [&] { return session->heartbeatArmed(); }));
}

TEST_F(Gen1SessionTest, LogoutEndsEveryCallAndTheSessionSurvivesItsOwnRemoval) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  uint32_t uid = login(peer);
  for (uint32_t callNo : {1u, 2u}) {
    peer.sendAll(setupPdu({uid, callNo}));
    setupAnswer(read(peer));
  }
  // Once the calls have ended the manager's list holds the last reference: the handler must not lose it.
  peer.sendAll(gen1_test::rawPdu(0x15003, std::string(16, 'x')));
  Answer a = read(peer);
  EXPECT_EQ(a.header.type, 0x15004u);
  EXPECT_EQ(a.body, std::string(132, '\0'));
  // Two "new" events, then one "end" for each call. The order of the two ends is not checked.
  ASSERT_TRUE(user_.waitForEvents(4));
  auto events = user_.events();
  EXPECT_EQ(events[2].what, "end");
  EXPECT_EQ(events[3].what, "end");
  EXPECT_EQ(events[2].reason, 0);
  EXPECT_EQ(events[3].reason, 0);
  EXPECT_TRUE(runOn(thread_, [&] { return manager_->getSessions().empty(); }));
}

TEST_F(Gen1SessionTest, QueuedSendsKeepTheirOrderAndAFullQueueRefuses) {
  PeerSocket peer(SOCK_STREAM);
  int small = 4096;
  // Set before connecting, because the receive buffer size influences the TCP window negotiated at
  // connection setup.
  setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  connect(peer);
  auto session = onlySession();
  ASSERT_TRUE(session);
  // The peer reads nothing yet, so the socket fills and the rest waits in the session.
  std::string sent;
  // The whole loop is one task on the reactor thread, so the reactor cannot flush the queue
  // between sends and the backlog only grows.
  std::vector<int> results = runOn(thread_, [&] {
    std::vector<int> r;
    int smallSend = 4096;
    setsockopt(session->getConnection()->get_handle(), SOL_SOCKET, SO_SNDBUF, &smallSend, sizeof(smallSend));
    for (int i = 0; i < 1000 && (r.empty() || r.back() == 0); ++i) {
      // The first chunk is far larger than the small socket buffers, so part of it has to queue.
      // The letter changes from chunk to chunk, so a swapped or lost chunk shows in the
      // comparison.
      std::string chunk(i == 0 ? 70000 : 3000, static_cast<char>('A' + i % 26));
      r.push_back(session->send(chunk.data(), static_cast<unsigned>(chunk.size())));
      // A refused chunk must not reach the peer at all, so only accepted ones are expected.
      if (r.back() == 0) sent += chunk;
    }
    return r;
  });
  // The loop stops at the first failure, so two results or more mean that the first send was
  // accepted.
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results.back(), -1);
  EXPECT_GE(runOn(thread_, [&] { return session->queuedBytes(); }), cm::SessionBase::kSendQueueMark);
  std::string got = peer.readBytes(sent.size());
  EXPECT_EQ(got.size(), sent.size());
  // A plain truth check keeps a failure from printing both long strings.
  EXPECT_TRUE(got == sent);
  EXPECT_TRUE(eventually(thread_, [&] { return session->queuedBlocks() == 0; }));
}

TEST_F(Gen1SessionTest, AFailedWriteIsReportedAndClosesTheSession) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  uint32_t uid = login(peer);
  peer.sendAll(setupPdu({uid, 1}));
  setupAnswer(read(peer));
  auto session = onlySession();
  ASSERT_TRUE(session);
  int rc = runOn(thread_, [&] {
    // The socket can no longer be written, as after a reset by the peer.
    ::shutdown(session->getConnection()->get_handle(), SHUT_WR);
    // The failed write closes the session from inside send, and the manager drops it. The local
    // shared_ptr keeps the object alive through that.
    return session->send("ping", 4);
  });
  EXPECT_EQ(rc, cm::SessionBase::kSendWriteFailed);
  ASSERT_TRUE(user_.waitForEvents(2));
  EXPECT_EQ(user_.events()[1].what, "end");
  EXPECT_EQ(user_.events()[1].reason, cm::kCloseConnectionEnded);
  EXPECT_TRUE(runOn(thread_, [&] { return manager_->getSessions().empty(); }));
}

TEST_F(Gen1SessionTest, OversizedBodyLengthClosesTheConnection) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  uint32_t uid = login(peer);
  peer.sendAll(setupPdu({uid, 1}));
  setupAnswer(read(peer));
  // Announces 0x7FFFFFF0 body bytes but sends 100, so the refusal has to come from the header
  // alone. Adding a 28-byte header to that length gives 2147483660, beyond a signed 32-bit
  // integer.
  peer.sendAll(gen1_test::rawPdu(0x15005, std::string(100, 'z'), 0x7FFFFFF0));
  ASSERT_TRUE(user_.waitForEvents(2));
  EXPECT_EQ(user_.events()[1].reason, cm::kCloseRecvOverflow);
  EXPECT_EQ(peer.readBytes(1), "");  // the receiver closed
}

TEST_F(Gen1SessionTest, UidsAreNumberedFrom100) {
  std::vector<uint32_t> uids = runOn(thread_, [&] {
    // A braced list is evaluated from left to right, so the first call's uid is the first element.
    // No peer connects here that could take a number.
    return std::vector<uint32_t>{manager_->allocUid(), manager_->allocUid()};
  });
  EXPECT_EQ(uids, (std::vector<uint32_t>{100, 101}));
}

}  // namespace
