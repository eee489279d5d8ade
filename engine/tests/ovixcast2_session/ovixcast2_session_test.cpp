// What the UDP and TCP sessions do alike, run over both transports with real loopback sockets.
#include <regex>

#include "interface/interface/cm_context.h"
#include "session_fixture.h"
#include "support/log_capture.h"

namespace session_test {
namespace {

using test_support::LogCapture;

// Each test runs once per transport against a fresh harness. Where the two differ, udp() picks the
// expected value or the time to wait.
class SessionTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.listening());
    LogCapture::instance().clear();
  }
  // CmContext is shared by the whole process, so a PIN, code or device id left behind would make
  // setups in later tests fail.
  void TearDown() override {
    CmContext::instance().setPin("");
    h.onThread([] {
      CmContext::instance().setOffCastCode("");
      CmContext::instance().setVerifyDeviceId("");
      return 0;
    });
  }

  bool udp() const { return GetParam() == Transport::Udp; }
  std::unique_ptr<SenderClient> connect() {
    auto client = std::make_unique<SenderClient>(GetParam(), h.port());
    EXPECT_TRUE(client->isOpen());
    return client;
  }
  // A client that logged in and holds an accepted call.
  std::unique_ptr<SenderClient> connected(const SetupParams& params = {}) {
    // Uses EXPECT because gtest's fatal asserts need a function that returns void. After a failure
    // the client is still returned, and the test goes on with it.
    auto client = connect();
    EXPECT_TRUE(client->login());
    auto answer = client->setup(params);
    EXPECT_TRUE(answer && answer->intValue("error") == 0) << (answer ? answer->text : "no setup_rsp");
    return client;
  }
  // The "seq" of the last message the client sent.
  static int sentSeq(const SenderClient& client) {
    // Needs a message to have been sent already, since the parsed result is dereferenced
    // unchecked. A message without "seq" gives -1.
    return sender_client::parseMessage(client.lastSentText())->get("seq", -1).asInt();
  }
  size_t newCallCount() {
    return h.onThread([this] { return h.user.newCalls.size(); });
  }
  std::vector<std::pair<cm::OvixCast2Call*, int32_t>> ends() {
    return h.onThread([this] { return h.user.ends; });
  }
  // Gives the address of the newest recorded call for identity checks, or null before the first
  // one. The record keeps the ownership.
  cm::OvixCast2Call* lastCall() {
    return h.onThread(
        [this] { return h.user.newCalls.empty() ? nullptr : h.user.newCalls.back().call.get(); });
  }

  // Installed before the reactor thread logs for the first time.
  LogCapture& log = LogCapture::instance();
  // Seconds of 10 ms, so heartbeat ticks come quickly.
  SessionHarness h{10};
};

// Logs in twice and sets up with each digest in turn: the first must be refused and the second
// accepted. The accepted call is then compared with what the registry was given.
TEST_P(SessionTest, LoginGivesAFreshTokenAndSetupNeedsTheDigestOfTheLatest) {
  auto c = connect();
  auto first = c->login();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->intValue("error"), 0);
  EXPECT_EQ(first->intValue("version"), 2);
  EXPECT_EQ(first->intValue("ft"), udp() ? 1 : 0);
  EXPECT_EQ(first->intValue("seq"), sentSeq(*c));
  // The pattern is that of a random version 4 UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(c->token(), uuid4)) << c->token();
  const std::string firstDigest = c->digest();

  auto second = c->login();
  ASSERT_TRUE(second);
  // The client now holds the second token, while the first answer still holds the old one.
  EXPECT_NE(c->token(), first->textValue("tokon"));

  SetupParams stale;
  stale.tokon = firstDigest;
  auto refused = c->setup(stale);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -8);
  // A setup refused for its token gets session -1, although the session has an id, and echoes the
  // digest that was sent.
  EXPECT_EQ(refused->intValue("session"), -1);
  EXPECT_EQ(refused->intValue("seq"), sentSeq(*c));
  EXPECT_EQ(refused->textValue("tokon"), firstDigest);
  EXPECT_EQ(newCallCount(), 0u);

  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  const int32_t sessionId =
      h.onThread([this] { return udp() ? h.udpSession()->sessionId() : h.tcpSession()->sessionId(); });
  // The two kinds of session number from different starts, so an id also tells the transport.
  EXPECT_EQ(sessionId, udp() ? 1 : 1000001);
  EXPECT_EQ(accepted->intValue("error"), 0);
  EXPECT_EQ(accepted->intValue("session"), sessionId);
  EXPECT_EQ(accepted->textValue("tokon"), c->digest());
  // Over UDP the answer carries the setup's "seq"; over TCP the session's counter, first 0.
  EXPECT_EQ(accepted->intValue("seq"), udp() ? sentSeq(*c) : 0);
  EXPECT_EQ(accepted->intValue("vport"), 20000);
  EXPECT_EQ(accepted->intValue("aport"), 20002);
  EXPECT_EQ(accepted->intValue("mport"), 20004);
  EXPECT_EQ(accepted->json["v_media"]["codec"].asInt(), 1);

  h.onThread([&] {
    // A fatal assert in this lambda leaves only the lambda; the test body would go on after it.
    ASSERT_EQ(h.user.newCalls.size(), 1u);
    const ScriptedCallUser::NewCall& call = h.user.newCalls[0];
    EXPECT_STREQ(call.host.IpAddr, "127.0.0.1");
    EXPECT_STREQ(call.host.ueHostInfo, "Test Sender");
    EXPECT_STREQ(call.host.macAddr, "02:00:00:00:00:01");
    EXPECT_EQ(call.host.deviceType, 1u);
    EXPECT_EQ(call.vport, 40000);
    EXPECT_EQ(call.aport, 40002);
    // Without a "sender_id" the token of the latest login is the sender's identity.
    EXPECT_STREQ(call.sender.senderId, c->token().c_str());
    ASSERT_EQ(call.offered.size(), 1u);
    EXPECT_EQ(call.offered[0].codec, 1);
    EXPECT_EQ(call.call->getSessionId(), sessionId);
    EXPECT_EQ(call.call->getTokon(), c->digest());
    EXPECT_EQ(call.call->getClientType(), 10);
  });
}

// With no PIN configured, a sent value passes whatever it is, but a missing key still gives -14.
// With one configured, a wrong or empty value gives -16 for the device types in the table, and a
// missing key again gives -14.
TEST_P(SessionTest, PinIsCheckedForEveryDeviceTypeAndAnIncompleteSetupIsRefused) {
  struct Case {
    const char* configured;
    std::optional<std::string> sent;  // nullopt: no "pin" key
    int deviceType;
    int expected;
  };
  const Case cases[] = {
      {"", "", 1, 0},
      {"", "0000", 5, 0},
      {"", std::nullopt, 1, -14},
      {"1234", "1234", 1, 0},
      {"1234", "1234", 5, 0},
      {"1234", "0000", 1, -16},
      {"1234", "0000", 5, -16},
      {"1234", "0000", 13, -16},
      {"1234", "", 3, -16},
      {"1234", std::nullopt, 5, -14},
      {"1234", std::nullopt, 1, -14},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("pin '") + k.configured + "' sent '" + k.sent.value_or("<none>") + "' device " +
                 std::to_string(k.deviceType));
    CmContext::instance().setPin(k.configured);
    // The harness and its records are shared by all rows, so each row checks the growth of the
    // count and not its absolute value.
    const size_t callsBefore = newCallCount();
    auto c = connect();
    ASSERT_TRUE(c->login());
    SetupParams params;
    params.pin = k.sent;
    params.deviceType = k.deviceType;
    auto answer = c->setup(params);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->intValue("error"), k.expected);
    // Only an accepted setup may reach the registry; a refused one must leave the count as it was.
    EXPECT_EQ(newCallCount(), callsBefore + (k.expected == 0 ? 1 : 0));
  }
  // The PIN itself never reaches the log.
  for (const auto& line : LogCapture::instance().lines())
    EXPECT_EQ(line.text.find("1234"), std::string::npos) << line.text;
}

// The off-cast code and the device id are tested apart. An empty extinfo passes the code check,
// but text that is unreadable, lacks the code or has a different one gives -25. For the device id,
// an empty extinfo gives -1002 and a different id -1001.
TEST_P(SessionTest, CustomInformationChecks) {
  struct Case {
    const char* offCastCode;
    const char* verifyDeviceId;
    const char* extinfo;
    int expected;
  };
  const Case cases[] = {
      {"A1B2", "", "", 0},  // nothing to check the code against
      {"A1B2", "", R"({"offcastcode":"A1B2"})", 0},
      {"A1B2", "", R"({"offcastcode":"ZZ99"})", -25},
      {"A1B2", "", "not json", -25},
      {"A1B2", "", R"({"other":1})", -25},
      {"", "dev-42", "", -1002},
      {"", "dev-42", R"({"id":"dev-41"})", -1001},
      {"", "dev-42", R"({"id":"dev-42"})", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.offCastCode) + "/" + k.verifyDeviceId + "/" + k.extinfo);
    // Both values are set in every row, so the one under test never meets a leftover of the other
    // from the row before.
    h.onThread([&] {
      CmContext::instance().setOffCastCode(k.offCastCode);
      CmContext::instance().setVerifyDeviceId(k.verifyDeviceId);
      return 0;
    });
    auto c = connect();
    ASSERT_TRUE(c->login());
    SetupParams params;
    params.extinfo = k.extinfo;
    auto answer = c->setup(params);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->intValue("error"), k.expected);
  }
  // Covers the configured code as well as the wrong one a sender offered.
  for (const auto& line : LogCapture::instance().lines()) {
    EXPECT_EQ(line.text.find("A1B2"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("ZZ99"), std::string::npos) << line.text;
  }
}

TEST_P(SessionTest, HangupEndsTheCallAndWrongOnesAreRefused) {
  auto c = connected();
  const int session = c->session();
  cm::OvixCast2Call* call = lastCall();

  // Built by hand to pair a wrong token with the right session id. The refusal carries -1 and not
  // that id.
  c->send(sender_client::hangupMessage(c->nextSeq(), "WRONG", session));
  auto wrongToken = c->waitFor("hangup_rsp");
  ASSERT_TRUE(wrongToken);
  EXPECT_EQ(wrongToken->intValue("error"), -8);
  EXPECT_EQ(wrongToken->intValue("session"), -1);

  // Now the token is right and the session id is not. The error is the same -8, but this time the
  // answer repeats the id that was asked for.
  c->setSession(session + 5);
  auto otherSession = c->hangup();
  ASSERT_TRUE(otherSession);
  EXPECT_EQ(otherSession->intValue("error"), -8);
  EXPECT_EQ(otherSession->intValue("session"), session + 5);
  EXPECT_TRUE(ends().empty());

  c->setSession(session);
  // Over UDP no answer is expected, so the whole wait is spent; a short one keeps the test quick.
  auto valid = c->hangup(udp() ? 150ms : 2000ms);
  if (udp()) {
    EXPECT_FALSE(valid) << valid->text;
    // With no answer to look at, the session's state is what shows that the hangup was taken.
    EXPECT_EQ(h.onThread([this] { return h.udpSession()->state(); }),
              cm::OvixCast2UdpServerSession::SESSION_STATE_ENDED);
  } else {
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->intValue("error"), 0);
    EXPECT_EQ(valid->intValue("session"), -1);
  }
  // Exactly one end with reason 0: neither refused hangup may have added an entry.
  EXPECT_EQ(ends(), (std::vector<std::pair<cm::OvixCast2Call*, int32_t>>{{call, 0}}));
}

// The pair 2 and 7 must arrive at the registry unchanged and against the right call.
TEST_P(SessionTest, UpdateReachesTheRegistryAndIsAnswered) {
  auto c = connected();
  auto answer = c->update(2, 7);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->intValue("error"), 0);
  EXPECT_EQ(answer->intValue("seq"), sentSeq(*c));
  cm::OvixCast2Call* call = lastCall();
  EXPECT_EQ(h.onThread([this] { return h.user.updates; }),
            (std::vector<std::tuple<cm::OvixCast2Call*, int32_t, int32_t>>{{call, 2, 7}}));

  // An update for a call the session does not hold: silence over UDP, -8 over TCP.
  c->setSession(c->session() + 1);
  auto unknown = c->update(5, 0, udp() ? 150ms : 2000ms);
  if (udp()) {
    EXPECT_FALSE(unknown);
  } else {
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->intValue("error"), -8);
  }
  // The registry must not hear of the unknown call, whichever way the transport treats it.
  EXPECT_EQ(h.onThread([this] { return h.user.updates.size(); }), 1u);
}

// Covers both directions: the sender's update_media, once accepted and once refused by the
// registry, and then the sender's answers to the receiver's own updates.
TEST_P(SessionTest, MediaUpdatesGoThroughTheRegistry) {
  auto c = connected();
  VideoFormat h265;
  h265.codec = 2;
  h265.width = 3840;
  auto taken = c->updateMedia(h265);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->intValue("error_code"), 0);
  EXPECT_EQ(taken->intValue("session"), c->session());
  EXPECT_EQ(taken->intValue("seq"), sentSeq(*c));
  EXPECT_EQ(taken->json["v_media"]["codec"].asInt(), 2);
  EXPECT_EQ(taken->json["v_media"]["bitrate"].asInt(), 2000);

  h.onThread([this] { return h.user.refuseMedia = true; });
  auto refused = c->updateMedia(h265);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error_code"), 7);
  // A refusal comes with an empty format, not with the 3840 that was offered.
  EXPECT_EQ(refused->json["v_media"]["resolution"]["width"].asInt(), 0);

  // The sender's own answers to the receiver's media updates: only a success reaches the registry.
  for (int errorCode : {3, 0}) {
    Json::Value rsp(Json::objectValue);
    rsp["msg"] = "update_media_rsp";
    rsp["seq"] = c->nextSeq();
    rsp["tokon"] = c->digest();
    rsp["session"] = c->session();
    rsp["error_code"] = errorCode;
    rsp["v_media"] = h265.toJson();
    c->send(rsp);
  }
  ASSERT_TRUE(h.eventually([this] { return !h.user.mediaRsps.empty(); }));
  h.onThread([&] {
    ASSERT_EQ(h.user.mediaRsps.size(), 1u);
    EXPECT_EQ(h.user.mediaRsps[0]->width, 3840);
    // The two offers are the accepted and the refused update_media; the sender's answers must not
    // count as offers.
    EXPECT_EQ(h.user.mediaOffers.size(), 2u);
  });
}

// Mixes texts that are not JSON, JSON of the wrong shape, and known messages whose fields have the
// wrong type or are out of range. None may throw the session off or create a call.
TEST_P(SessionTest, MalformedMessagesAreDroppedAndTheSessionGoesOn) {
  auto c = connected();
  // The brackets balance, so this text is valid JSON and tests nesting depth, not syntax.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  const std::vector<std::string> bad = {
      "not json {",
      "\xff\xfe\x01",
      "[1,2,3]",
      deep,
      R"({"seq":1})",
      R"({"msg":{"a":1},"seq":1})",
      R"({"msg":["login"],"seq":1})",
      R"({"msg":"hangup","seq":2,"tokon":["x"],"session":{"a":1}})",
      R"({"msg":"update_media","seq":3,"tokon":"x","session":1,"v_media":[1]})",
      R"({"msg":"setup","seq":4,"tokon":"t","name":"n","pin":"","vport":1,"aport":1,"device_type":1,)"
      R"("video_codecs":[5,"x",null,{"resolution":7}]})",
      R"({"msg":"heart_beat","seq":99999999999,"tokon":"x","session":"y"})",
      R"({"msg":"update","seq":5,"tokon":null,"session":1e40,"ctrl":true,"value":"v"})",
  };
  for (const std::string& text : bad) c->sendText(text);
  // Every bad text was taken in order before this login; the same session answers it.
  auto answer = c->login();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->intValue("error"), 0);
  // One session and one call mean that nothing was dropped, replaced or added by the bad texts,
  // including the setup among them.
  EXPECT_EQ(h.onThread([this] {
    return udp() ? h.udpSessions->sessions().size() : h.tcpSessions->sessions().size();
  }),
            1u);
  EXPECT_EQ(newCallCount(), 1u);
}

// Follows one call through loss, recovery and a final loss. With an interval of 2 and seconds of
// 10 ms a tick takes 20 ms, so ticks 1 and 2 pass quietly and the third silent one brings the
// first report.
TEST_P(SessionTest, HeartbeatLossIsReportedUntilTheSenderIsBackThenEnds) {
  SetupParams params;
  params.hbInterval = 2;  // 20 ms ticks
  params.hbAttempts = 2;
  auto c = connected(params);
  auto beat = c->heartbeat();
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->intValue("error"), 0);
  EXPECT_EQ(beat->intValue("session"), c->session());
  EXPECT_EQ(beat->intValue("seq"), sentSeq(*c));
  EXPECT_EQ(beat->textValue("tokon"), c->digest());

  // Two silent ticks are allowed; every later one asks the registry with the grown count.
  ASSERT_TRUE(h.eventually([this] { return h.user.lostCounts.size() >= 2; }));
  // More ticks may have passed by the time of this copy, so only the first two entries are
  // compared.
  auto counts = h.onThread([this] { return h.user.lostCounts; });
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 4);

  ASSERT_TRUE(c->heartbeat());
  // At least two reports came before, but the returning heartbeat cancels the warning once.
  EXPECT_EQ(h.onThread([this] { return h.user.cancelWarnings; }), 1);

  cm::OvixCast2Call* call = lastCall();
  // The registry's answer decides what a loss means. Until now the session only kept reporting;
  // with 1 it sends a hangup and ends the call with -17.
  h.onThread([this] { return h.user.lostAnswer = 1; });
  auto hangup = c->waitFor("hangup");
  ASSERT_TRUE(hangup);
  EXPECT_EQ(hangup->intValue("session"), c->session());
  EXPECT_EQ(hangup->textValue("tokon"), c->digest());
  ASSERT_TRUE(h.eventually([this] { return !h.user.ends.empty(); }));
  EXPECT_EQ(ends(), (std::vector<std::pair<cm::OvixCast2Call*, int32_t>>{{call, -17}}));
}

// Ends a first call, then lets a second one on the same session go silent. Its loss must be
// reported as well.
TEST_P(SessionTest, EveryCallIsWatchedNotOnlyTheFirst) {
  SetupParams params;
  params.hbInterval = 2;
  params.hbAttempts = 2;
  auto c = connected(params);
  ASSERT_TRUE(c->heartbeat());
  c->hangup(udp() ? 50ms : 2000ms);
  ASSERT_TRUE(h.eventually([this] { return h.user.ends.size() == 1; }));
  // Taken only after the first call has ended, so growth beyond this count belongs to the second
  // one.
  const size_t reportsBefore = h.onThread([this] { return h.user.lostCounts.size(); });

  auto again = c->setup(params);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->intValue("error"), 0);
  ASSERT_TRUE(c->heartbeat());
  cm::OvixCast2Call* second = lastCall();
  ASSERT_TRUE(h.eventually([this, reportsBefore] { return h.user.lostCounts.size() > reportsBefore; }));
  EXPECT_NE(second, nullptr);
}

// Drives the call object directly and checks that each message arrives in order, with the session
// id, the digest and the next number of the session's counter.
TEST_P(SessionTest, CallLegSendsTheRegistrysMessagesWithTheSessionCounter) {
  h.onThread([this] { return h.user.answerFormats = 2; });
  auto c = connected();
  // The accepted answer went out first and carried only the first of two formats.
  h.onThread([this] {
    auto& call = *h.user.newCalls.back().call;
    call.update(2, 0);
    call.update(5, 0);
    call.notify(1);
    // 65535 is the largest 16-bit value and must reach the sender as it is, not as a negative
    // number.
    call.media_status(65535, 7);
    VideoMediaInfo media[2];
    media[0].init(25, 30, 512, 2, 640, 480);
    Cast2ChannelAnswer answer;
    // The answer only points at the local array and takes the count separately, so the array must
    // outlive the update_media call below.
    answer.v_media = media;
    answer.v_media_count = 2;
    call.update_media(answer);
    // An answer without formats still goes out as a message, but without the "v_media" key.
    call.update_media(Cast2ChannelAnswer());
    return call.hangup();
  });
  struct Expected {
    const char* name;
    int seq;
  };
  // Numbers start at 1 on both transports: over TCP the setup answer used 0, and over UDP that
  // answer carried the setup's own number.
  const Expected expected[] = {{"update", 1},       {"update", 2},       {"notify", 3}, {"media_status", 4},
                               {"update_media", 5}, {"update_media", 6}, {"hangup", 7}};
  std::vector<Received> got;
  for (const Expected& e : expected) {
    // Takes the very next message and does not search for a name, so an extra or reordered one
    // fails here.
    auto m = c->receive();
    ASSERT_TRUE(m) << "missing " << e.name;
    EXPECT_EQ(m->name(), e.name);
    EXPECT_EQ(m->intValue("seq"), e.seq) << m->text;
    EXPECT_EQ(m->intValue("session"), c->session()) << m->text;
    EXPECT_EQ(m->textValue("tokon"), c->digest()) << m->text;
    got.push_back(*m);
  }
  EXPECT_EQ(got[1].intValue("ctrl"), 5);
  EXPECT_EQ(got[2].intValue("status"), 1);
  EXPECT_EQ(got[3].intValue("audio_loserate"), 65535);
  EXPECT_EQ(got[3].intValue("video_loserate"), 7);
  // Two formats were passed, but the message carries a single object, filled from the first.
  EXPECT_EQ(got[4].json["v_media"]["resolution"]["width"].asInt(), 640);
  EXPECT_FALSE(got[5].json.isMember("v_media"));
}

// The registry first turns a setup down, then accepts the next one on the same session, so a
// refusal must not leave the session unusable.
TEST_P(SessionTest, RegistryRefusalAndAnswersWithoutFormats) {
  h.onThread([this] { return h.user.rejectWith = -15; });
  auto c = connect();
  ASSERT_TRUE(c->login());
  auto refused = c->setup();
  ASSERT_TRUE(refused);
  const int32_t sessionId = udp() ? 1 : 1000001;
  EXPECT_EQ(refused->intValue("error"), -15);
  // Unlike a refusal for a wrong token, which gives -1, one from the registry names the session's
  // real id.
  EXPECT_EQ(refused->intValue("session"), sessionId);
  EXPECT_EQ(refused->intValue("seq"), udp() ? sentSeq(*c) : 0);
  if (udp()) {
    EXPECT_EQ(h.onThread([this] { return h.udpSession()->state(); }),
              cm::OvixCast2UdpServerSession::SESSION_STATE_FAILED);
  }

  h.onThread([this] {
    h.user.rejectWith = 0;
    return h.user.answerFormats = 0;
  });
  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->intValue("error"), 0);
  // The registry chose no format, and the answer then leaves the key out and does not send an
  // empty one.
  EXPECT_FALSE(accepted->json.isMember("v_media"));
}

TEST_P(SessionTest, NoLogLineCarriesATokenOrItsDigest) {
  auto c = connect();
  std::vector<std::string> secrets;
  // Two logins, so that the replaced token and its digest are searched for as well as the current
  // ones.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(c->login());
    secrets.push_back(c->token());
    secrets.push_back(c->digest());
  }
  SetupParams params;
  params.extinfo = R"({"pin":"9876","name":"x"})";
  ASSERT_TRUE(c->setup(params));
  ASSERT_TRUE(c->heartbeat());
  ASSERT_TRUE(c->update(2, 0));
  c->hangup(udp() ? 50ms : 2000ms);
  // The log is read only after the call has ended, so the lines written up to that point are part
  // of the search.
  ASSERT_TRUE(h.eventually([this] { return !h.user.ends.empty(); }));
  secrets.push_back("9876");
  for (const auto& line : LogCapture::instance().lines()) {
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
}

TEST_P(SessionTest, TextsThatDoNotParseAreMaskedToo) {
  auto c = connected();
  // Neither text is complete JSON: the first lacks a colon and the second its closing brace. The
  // second also puts the token under "note", so masking cannot rely on the key's name.
  const std::vector<std::string> texts = {
      // "tokon" without its colon: the reader fails, the line still shows the text.
      R"({"msg":"hangup","tokon" ")" + c->digest() + R"(","session":1,"seq":90})",
      R"({"msg":"heart_beat","seq":91,"note":")" + c->token() + R"(")",
  };
  for (const std::string& text : texts) ASSERT_TRUE(c->sendText(text));
  // The answer shows that both earlier texts have been handled, so their log lines exist before
  // the scan.
  ASSERT_TRUE(c->heartbeat());
  size_t parseLines = 0;
  for (const auto& line : LogCapture::instance().lines()) {
    if (line.text.find("parseMsg failed") != std::string::npos) ++parseLines;
    EXPECT_EQ(line.text.find(c->digest()), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(c->token()), std::string::npos) << line.text;
  }
  // Without this count the search would also pass if the broken texts had never been logged.
  EXPECT_GE(parseLines, 2u);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, SessionTest, ::testing::Values(Transport::Udp, Transport::Tcp),
                         transportName);

// UDP ids run from 1 to 1000000 and TCP ids from 1000001 to 2000000. Each counter goes back to its
// own start after its last id and so stays out of the other's range.
TEST(SessionManagers, IdsOfTheTwoKindsNeverMeet) {
  cm::OvixCast2UdpSessionManager udp(nullptr);
  cm::OvixCast2SessionManager tcp(nullptr);
  EXPECT_EQ(udp.allocSessionId(), 1);
  EXPECT_EQ(tcp.allocSessionId(), 1000001);
  // Uses up 2 to 999999, so the next id is the last of the range and the one after it must be 1
  // again.
  for (int i = 2; i < 1000000; ++i) udp.allocSessionId();
  for (int i = 1000002; i < 2000000; ++i) tcp.allocSessionId();
  EXPECT_EQ(udp.allocSessionId(), 1000000);
  EXPECT_EQ(tcp.allocSessionId(), 2000000);
  EXPECT_EQ(udp.allocSessionId(), 1);
  EXPECT_EQ(tcp.allocSessionId(), 1000001);
}

}  // namespace
}  // namespace session_test
