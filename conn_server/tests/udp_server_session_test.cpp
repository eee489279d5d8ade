/*
 * Runs the UDP control session through a started server, with fake dongles as peers, and checks
 * raw replies, host events and log lines. The usual path is to start the server, connect a dongle,
 * take the token from the reply and sign later messages with the digest of that token. Host events
 * come out of the recorder in order, so a test has to take the events its own steps cause before
 * it looks for the next one. To show that a message had no effect, a test sends a heartbeat after
 * it and expects that answer next, since a stray reply would arrive first.
 */
#include "ovix_conn/server/udp_server_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "common/md5.h"
#include "ovix_conn/server/udp_server_session_manager.h"
#include "server_fixture.h"

namespace conn_test {
namespace {

using SessionTest = ServerTest;

// Adds one per matching line, so a line in which `part` occurs twice still counts once.
size_t logCount(const std::string& part) {
  size_t count = 0;
  for (const std::string& line : HostRecorder::instance().logs())
    count += line.find(part) != std::string::npos;
  return count;
}

TEST_F(SessionTest, HandshakeGivesATokenAndLaterMessagesUseItsDigest) {
  startDefault();
  FakeDongle dongle;
  Json::Value rsp;
  int id = connectDongle(dongle, &rsp);
  // Ids run from 1 to 64; the cast request test relies on this when it takes 65 as an id without a
  // session.
  EXPECT_GE(id, 1);
  EXPECT_LE(id, 64);
  EXPECT_EQ(rsp["seq"], 1);
  EXPECT_EQ(rsp["seed"], 77);
  // The token must have the form of a random (version 4) UUID in lower case: 36 characters with a
  // fixed 4 in the third group and 8, 9, a or b at the start of the fourth.
  EXPECT_TRUE(
      std::regex_match(rsp["token"].asString(),
                       std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << rsp["token"];
  EXPECT_EQ(rsp["keepalive_interval"], 1);
  // By the rule in the keepalive test, 1000 probes put the give-up at tick 1001, so a silent
  // dongle does not time out during the tests that use the default start.
  EXPECT_EQ(rsp["keepalive_probes"], 1000);
  EXPECT_EQ(rsp["receiver_version"], "3.4.5");
  EXPECT_EQ(rsp["receiver_model"], "OvixBox");
  EXPECT_EQ(rsp["remote_ft"], 12);
  EXPECT_EQ(rsp["box_name"], "Meeting room");
  EXPECT_EQ(rsp["pair"]["ssid"], "OfficeNet");
  EXPECT_EQ(rsp["pair"]["password"], "wifi-secret-pw");
  EXPECT_EQ(rsp["pair"]["ip_info"].size(), 1u);
  // No update package for hardware 2.
  EXPECT_FALSE(rsp.isMember("tavo_model"));
  EXPECT_EQ(rsp["file_url"], "");
  EXPECT_EQ(dongle.digest.size(), 32u);

  dongle.send(dongle.withToken("heartbeat", 9));
  std::string raw;
  ASSERT_TRUE(dongle.receiveRaw(raw));
  // Compared byte for byte: compact JSON with its keys in alphabetical order, a line feed and one
  // NUL that belongs to the datagram. The NUL is built separately because one inside the literal
  // would end the string there.
  EXPECT_EQ(raw, "{\"cmd\":\"heartbeat_rsp\",\"code\":0,\"seq\":9,\"token\":\"" + dongle.digest + "\"}\n" +
                     std::string(1, '\0'));
}

// Of the 100 characters sent as the device id, 63 arrive, followed by the terminating NUL.
TEST_F(SessionTest, SenderInfoReachesTheHostCutToItsFields) {
  startDefault();
  FakeDongle dongle;
  Json::Value connect = FakeDongle::connectMessage();
  connect["deviceid"] = std::string(100, 'd');
  // Sent by hand because connectDongle takes the connect event out of the recorder, and that event
  // is what this test examines.
  dongle.send(connect);
  Json::Value rsp;
  ASSERT_TRUE(dongle.receive(rsp));
  HostEvent e = recorder().next();
  ASSERT_EQ(e.kind, "connect");
  EXPECT_EQ(e.sender.ft, 5);
  EXPECT_EQ(std::string(e.sender.deviceId), std::string(63, 'd'));
  EXPECT_STREQ(e.sender.model, "TV-200");
  EXPECT_STREQ(e.sender.version, "2.1.0");
  EXPECT_STREQ(e.sender.senderIp, "127.0.0.1");
  EXPECT_EQ(e.sender.hardware, 2);
}

// Tries five wrong tokens with five commands each, 25 messages in all, on a session that is
// otherwise valid and stays connected throughout.
TEST_F(SessionTest, WrongTokensGetNoReplyAndNoCallback) {
  startDefault();
  FakeDongle dongle;
  connectDongle(dongle);
  std::string lower = dongle.digest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Each entry misses in one way: the token itself instead of its digest, the digest in lower
  // case, one character short, one too long, and empty.
  const std::string tokens[] = {dongle.token, lower, dongle.digest.substr(0, 31), dongle.digest + "0", ""};
  const char* commands[] = {"heartbeat", "custom_key_event", "start_cast_rsp", "end_cast_rsp", "disconnect"};
  int seq = 100;
  for (const auto& token : tokens) {
    for (const char* cmd : commands) {
      // The sequence number moves on before both the bad message and the heartbeat, so a reply to
      // the bad one could not pass for the heartbeat's answer.
      Json::Value m = dongle.withToken(cmd, ++seq);
      m["token"] = token;
      // These members complete the key event and cast answers, which leaves the token as the only
      // reason to drop them.
      m["key_type"] = 2;
      m["event_type"] = 1;
      m["code"] = 0;
      dongle.send(m);
      expectHeartbeatAnsweredNext(dongle, ++seq);
      // No waiting is needed, as the heartbeat sent after the bad message has already been
      // answered.
      EXPECT_TRUE(recorder().idle(0)) << cmd << " with token '" << token << "'";
    }
  }
}

TEST_F(SessionTest, KeepaliveGivesUpAfterTheToleratedSilentTicks) {
  struct Case {
    int interval, probes, missed;
  };
  // With P tolerated intervals the check gives up at tick max(2, P + 1); an interval of 0 counts as 1.
  const Case cases[] = {{1, 0, 2}, {1, 1, 2}, {1, 3, 4}, {0, 0, 2}, {-5, 0, 2}};
  for (const auto& c : cases) {
    // The first argument is the session limit, and 0 sets none.
    OvixConnReceiverInfo info = receiverInfo(0, c.interval, c.probes);
    ASSERT_EQ(start(info), 0);
    FakeDongle dongle;
    Json::Value rsp;
    int id = connectDongle(dongle, &rsp);
    // Intervals below 1 are announced to the dongle as 1, so 0 and -5 both give 1 here.
    EXPECT_EQ(rsp["keepalive_interval"], std::max(1, c.interval));
    // Taken before the heartbeat is sent, so the measured time can only be longer than the real
    // silence and the lower bound below stays valid.
    auto began = std::chrono::steady_clock::now();
    dongle.send(dongle.withToken("heartbeat", 1));
    ASSERT_TRUE(dongle.receive(rsp));
    HostEvent timeout = recorder().next();
    auto elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(timeout.kind, "timeout");
    EXPECT_EQ(timeout.session, id);
    // The timeout event carries the number of silent ticks: 3 probes give 4, while 0 and 1 probes
    // both give 2.
    EXPECT_EQ(timeout.a, c.missed) << "probes " << c.probes;
    // The heartbeat may arrive just before a tick, so N missed ticks span only N - 1 full
    // intervals: 4 misses prove at least 3 seconds of kSecondMs each.
    EXPECT_GE(elapsed, std::chrono::milliseconds((c.missed - 1) * kSecondMs)) << "probes " << c.probes;
    HostEvent disconnect = recorder().next();
    EXPECT_EQ(disconnect.kind, "disconnect");
    // The reason -3 tells a keepalive loss from a disconnect the dongle asked for, which reports
    // 0.
    EXPECT_EQ(disconnect.a, -3);
    // The connection went with the session: a retry from the same port is served at once.
    connectDongle(dongle);
    // The settings are fixed at start, so each case gets its own server, and the recorder is
    // emptied so that no event leaks into the next case.
    UninitOvixConnect();
    recorder().clear();
  }
}

// With 0 probes the session would end at the second silent tick. Heartbeats at quarter-second
// pauses carry it through 8 seconds, four times that limit.
TEST_F(SessionTest, MessagesKeepTheSessionAlive) {
  OvixConnReceiverInfo info = receiverInfo(0, 1, 0);
  ASSERT_EQ(start(info), 0);
  FakeDongle dongle;
  connectDongle(dongle);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8 * kSecondMs);
  int seq = 0;
  while (std::chrono::steady_clock::now() < until) {
    expectHeartbeatAnsweredNext(dongle, ++seq);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSecondMs / 4));
  }
  EXPECT_TRUE(recorder().idle(0));
}

TEST_F(SessionTest, SessionLimitCountsOnlyOtherConnectedDongles) {
  struct Case {
    int limit;
    int connectedBefore;
    int code;
  };
  // A limit of 0 or less means no limit. Otherwise the asker is refused once the others fill it:
  // with limit 2 it gets in beside one dongle but receives 500 beside two.
  const Case cases[] = {{1, 0, 0}, {1, 1, 500}, {2, 1, 0}, {2, 2, 500}, {3, 2, 0}, {0, 4, 0}, {-1, 2, 0}};
  for (const auto& c : cases) {
    OvixConnReceiverInfo info = receiverInfo(c.limit);
    // Pairing data has to be configured here, or the check that a refused reply lacks it would
    // prove nothing.
    OvixConnPairInfo pair = pairInfo();
    ASSERT_EQ(start(info, &pair), 0);
    std::vector<std::unique_ptr<FakeDongle>> connected;
    for (int i = 0; i < c.connectedBefore; ++i) {
      connected.push_back(std::make_unique<FakeDongle>());
      connectDongle(*connected.back());
    }
    // Dongles that never connected do not count.
    FakeDongle idle;
    idle.sendRaw("{\"cmd\":\"hello\"}");
    FakeDongle asker;
    Json::Value rsp = asker.connect();
    EXPECT_EQ(rsp["code"], c.code) << "limit " << c.limit << " with " << c.connectedBefore;
    if (c.code == 500) {
      EXPECT_FALSE(rsp.isMember("pair")) << "a refused dongle must not learn the Wi-Fi password";
      // A refusal still carries a full token and the seed; what it leaves out is the pairing data.
      EXPECT_EQ(rsp["token"].asString().size(), 36u);
      EXPECT_EQ(rsp["seed"], 77);
      // Freeing a place lets the same dongle in on its very next try.
      connected.front()->send(connected.front()->withToken("disconnect", 2));
      // Waiting for this event makes sure the place is free before the asker tries again. It also
      // shows that the refused try raised no connect event, which would have come first.
      EXPECT_EQ(recorder().next().kind, "disconnect");
      EXPECT_EQ(asker.connect()["code"], 0);
    }
    HostEvent e = recorder().next();
    EXPECT_EQ(e.kind, "connect");
    UninitOvixConnect();
    recorder().clear();
  }
}

// The keeper holds one of the 64 ids, which leaves 63 to go round. The 70 cycles therefore have to
// wrap and must step over the kept id when they do.
TEST_F(SessionTest, SessionIdsWrapWithoutTakingOneStillInUse) {
  startDefault();
  FakeDongle keeper;
  int kept = connectDongle(keeper);
  std::set<int> seen;
  int cycles = 0;
  for (; cycles < 70; ++cycles) {
    FakeDongle d;
    int id = connectDongle(d);
    ASSERT_NE(id, kept) << "cycle " << cycles;
    seen.insert(id);
    d.send(d.withToken("disconnect", 2));
    // The id is free only once the disconnect has been handled, so the next cycle must not start
    // before this event.
    HostEvent e = recorder().next();
    ASSERT_EQ(e.kind, "disconnect");
    ASSERT_EQ(e.a, 0);
  }
  // All 63 other ids were used. An allocator that took the lowest free id each time would have
  // left just one in the set.
  EXPECT_EQ(seen.size(), 63u);
  expectHeartbeatAnsweredNext(keeper, 5);
}

TEST_F(SessionTest, PeersThatNeverConnectTakeNoIdAndAreDropped) {
  startDefault();
  // More one-byte datagrams from distinct ports than there are ids.
  std::vector<std::unique_ptr<FakeDongle>> junk;
  for (int i = 0; i < ovix_conn::UDPServerSessionManager::kMaxSessionId + 16; ++i) {
    junk.push_back(std::make_unique<FakeDongle>());
    junk.back()->sendRaw("x");
  }
  // A real dongle is answered at once and gets an id.
  FakeDongle dongle;
  Json::Value rsp;
  // The connect has to succeed although the peers before it outnumber the ids, which holds only if
  // an id is given out at the connect and not at the first datagram.
  EXPECT_GT(connectDongle(dongle, &rsp), 0);
  EXPECT_EQ(rsp["code"], 0);
  // One warning for the burst of pending peers; never "no free session id".
  EXPECT_EQ(logCount("have not connected"), 1u);
  EXPECT_EQ(logCount("no free session id"), 0u);

  // The pending peers left (the oldest made room) are gone after the deadline, without a
  // host callback.
  const size_t left = ovix_conn::UDPServerSessionManager::kMaxPendingSessions - 1;
  const int deadlineMs = ovix_conn::UDPServerSession::kConnectDeadlineSeconds * kSecondMs;
  // Stops as soon as enough lines are there; the extra 2000 ms allow for a slow machine.
  for (int waited = 0; waited < deadlineMs + 2000 && logCount("did not connect in time") < left;
       waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(logCount("did not connect in time"), left);
  EXPECT_TRUE(recorder().idle(50));
  expectHeartbeatAnsweredNext(dongle, 5);
}

TEST_F(SessionTest, DisconnectEndsTheSessionAndTheSamePortCanConnectAgain) {
  startDefault();
  FakeDongle dongle;
  int id = connectDongle(dongle);
  dongle.send(dongle.withToken("disconnect", 2));
  HostEvent e = recorder().next();
  EXPECT_EQ(e.kind, "disconnect");
  EXPECT_EQ(e.session, id);
  EXPECT_EQ(e.a, 0);
  int again = connectDongle(dongle);
  // The freed id is not handed out again at once, so a late host call with the old id does not
  // reach the new session.
  EXPECT_NE(again, id);
}

TEST_F(SessionTest, CastRequestsAndRenameCarryTheSendSequence) {
  startDefault();
  FakeDongle dongle;
  int id = connectDongle(dongle);
  OvixConnCastTarget target;
  std::memset(&target, 0, sizeof(target));
  target.receiverPort = 8190;
  ovix_conn::copyToField(target.receiverIp, "127.0.0.1");
  // The three messages the server starts share one counter, hence 1, 2 and 3 below, whereas
  // replies repeat the sequence number of the request.
  RequestStartCast(&target, id);
  RequestEndStartCast(&target, id);
  OvixConnResetReceiverName("\xe5\xae\xa2\xe5\x8e\x85");
  const std::string nul(1, '\0');
  const std::string want[] = {
      "{\"cmd\":\"start_cast\",\"receiver_ip\":\"127.0.0.1\",\"receiver_port\":8190,\"seq\":1,\"token\":\"" +
          dongle.digest + "\"}\n" + nul,
      "{\"cmd\":\"end_cast\",\"receiver_ip\":\"127.0.0.1\",\"receiver_port\":8190,\"seq\":2,\"token\":\"" +
          dongle.digest + "\"}\n" + nul,
      "{\"box_name\":\"\xe5\xae\xa2\xe5\x8e\x85\",\"cmd\":\"new_box_name\",\"seq\":3,\"token\":\"" +
          dongle.digest + "\"}\n" + nul,
  };
  for (const auto& w : want) {
    std::string raw;
    ASSERT_TRUE(dongle.receiveRaw(raw));
    EXPECT_EQ(raw, w);
  }
  // Unknown session ids do nothing.
  RequestStartCast(&target, 65);
  RequestStartCast(nullptr, id);

  Json::Value answer = dongle.withToken("start_cast_rsp", 1);
  answer["code"] = 3;
  dongle.send(answer);
  // No code is set on this answer, and the host is told 0.
  dongle.send(dongle.withToken("start_cast_rsp", 1));
  answer = dongle.withToken("end_cast_rsp", 2);
  answer["code"] = -1;
  dongle.send(answer);
  struct Want {
    const char* kind;
    int code;
  };
  for (const Want& w : {Want{"start_rsp", 3}, Want{"start_rsp", 0}, Want{"end_rsp", -1}}) {
    HostEvent e = recorder().next();
    EXPECT_EQ(e.kind, w.kind);
    EXPECT_EQ(e.session, id);
    EXPECT_EQ(e.a, w.code);
  }
  expectHeartbeatAnsweredNext(dongle, 4);
}

TEST_F(SessionTest, CustomKeyEventIsAnsweredAndReported) {
  startDefault();
  FakeDongle dongle;
  int id = connectDongle(dongle);
  // The answer goes out as key_event_rsp, not under the command's own name, and repeats sequence
  // number 7.
  Json::Value m = dongle.withToken("custom_key_event", 7);
  m["key_type"] = 2;
  m["event_type"] = 1;
  dongle.send(m);
  std::string raw;
  ASSERT_TRUE(dongle.receiveRaw(raw));
  EXPECT_EQ(raw, "{\"cmd\":\"key_event_rsp\",\"code\":0,\"seq\":7,\"token\":\"" + dongle.digest + "\"}\n" +
                     std::string(1, '\0'));
  HostEvent e = recorder().next();
  EXPECT_EQ(e.kind, "key");
  EXPECT_EQ(e.session, id);
  // The event's a holds the key type and b the event type.
  EXPECT_EQ(e.a, 2);
  EXPECT_EQ(e.b, 1);
}

TEST_F(SessionTest, OutOfOrderAndMalformedInputIsIgnored) {
  startDefault();
  FakeDongle dongle;
  // Before the connect nothing is authenticated.
  Json::Value early;
  early["cmd"] = "heartbeat";
  early["seq"] = 1;
  // An empty token must not count as a match while the peer has no digest yet.
  early["token"] = "";
  dongle.send(early);
  dongle.sendRaw("not json");
  dongle.sendRaw("[1,2]");
  dongle.sendRaw("{\"seq\":1}");
  // Command names are compared with case, so the capital C makes this an unknown command and not a
  // connect.
  dongle.sendRaw("{\"cmd\":\"Connect\"}");
  // Text after the first NUL is not part of the message.
  Json::Value connect = FakeDongle::connectMessage(4);
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  dongle.sendRaw(Json::writeString(b, connect) + std::string(1, '\0') + "}garbage");
  Json::Value rsp;
  ASSERT_TRUE(dongle.receive(rsp));
  EXPECT_EQ(rsp["cmd"], "connect_rsp");
  EXPECT_EQ(rsp["seq"], 4);
  // This connect bypassed connectDongle, so the digest the later heartbeat needs is set by hand.
  dongle.digest = ovix_conn::hashToken(rsp["token"].asString());
  EXPECT_EQ(recorder().next().kind, "connect");
  EXPECT_TRUE(recorder().logged("Failed to parse json message"));
  EXPECT_TRUE(recorder().logged("invalid json string."));
  EXPECT_TRUE(recorder().logged("Failed to get cmd value"));
  EXPECT_TRUE(recorder().logged("Unknow msg:"));

  // A second connect from a connected dongle is not answered.
  dongle.send(FakeDongle::connectMessage(5));
  expectHeartbeatAnsweredNext(dongle, 6);
  EXPECT_TRUE(recorder().idle(0));
}

TEST_F(SessionTest, MemberOfTheWrongTypeDropsOnlyThatMessage) {
  startDefault();
  FakeDongle dongle;
  Json::Value bad = FakeDongle::connectMessage();
  bad["seed"] = "not a number";
  dongle.send(bad);
  bad = FakeDongle::connectMessage();
  bad["model"] = Json::Value(Json::objectValue);
  dongle.send(bad);
  // The same dongle connects after two rejected tries, which shows that a bad member costs the
  // message and not the peer.
  connectDongle(dongle);
  Json::Value key = dongle.withToken("custom_key_event", 2);
  key["key_type"] = "x";
  key["event_type"] = 1;
  dongle.send(key);
  Json::Value heartbeat = dongle.withToken("heartbeat", 3);
  heartbeat["seq"] = Json::Value(Json::arrayValue);
  dongle.send(heartbeat);
  expectHeartbeatAnsweredNext(dongle, 4);
  EXPECT_TRUE(recorder().idle(0));
  EXPECT_TRUE(recorder().logged("wrong type"));
}

TEST_F(SessionTest, ConnectDecodeDefaultsReachTheHost) {
  startDefault();
  struct Case {
    const char* drop;
    int hardware;
    const char* senderIp;
  };
  // A missing hardware member counts as 1. A missing model leaves hardware at 0 and the sender
  // address empty, yet the connect is still accepted.
  const Case cases[] = {{"hardware", 1, "127.0.0.1"}, {"model", 0, ""}};
  for (const auto& c : cases) {
    // Each case needs a new dongle, because a second connect from a connected one gets no answer.
    FakeDongle dongle;
    Json::Value m = FakeDongle::connectMessage();
    m.removeMember(c.drop);
    dongle.send(m);
    Json::Value rsp;
    ASSERT_TRUE(dongle.receive(rsp));
    EXPECT_EQ(rsp["code"], 0);
    HostEvent e = recorder().next();
    EXPECT_EQ(e.sender.hardware, c.hardware) << c.drop;
    EXPECT_STREQ(e.sender.senderIp, c.senderIp) << c.drop;
  }
}

}  // namespace
}  // namespace conn_test
