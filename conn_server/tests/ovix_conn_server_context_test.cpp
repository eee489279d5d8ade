/*
 * Drives the whole server through its C functions and real datagrams on port 8165, checking what
 * initialisation, shutdown and the reset calls change for dongles. A test usually starts the
 * server with records from the fixture, connects a FakeDongle and compares the connect answer, the
 * host events and the log lines. Host events are taken from the recorder in order, so each test
 * has to consume them in the order the server reports them. Because the port is fixed, a socket
 * that a test opens on it must be closed before the server can start.
 */
#include "ovix_conn/server/ovix_conn_server_context.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "server_fixture.h"

namespace conn_test {
namespace {

using ContextTest = ServerTest;

// Binds 8165 without address reuse; succeeds only while the server does not hold the port.
int holdPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(8165);
  // On success the caller owns the descriptor and must close it; on failure it is closed here and
  // -1 is returned.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ContextTest, MissingRecordsAreRefusedAfterTheVersionLine) {
  OvixConnReceiverInfo info = receiverInfo();
  OvixConnCallbacks callbacks = HostRecorder::callbacks();
  // The receiver record and the callbacks are both required, so each call leaves out one of them.
  // The pair and the update packages may be null.
  EXPECT_EQ(InitOvixConnect(&info, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(InitOvixConnect(nullptr, nullptr, nullptr, &callbacks, nullptr), -1);
  EXPECT_TRUE(recorder().logged("libovixconn_server version: 1.0.4"));
  int fd = holdPort();
  EXPECT_GE(fd, 0) << "a refused start must not open the socket";
  if (fd >= 0) close(fd);
}

TEST_F(ContextTest, SecondInitWithoutUninitChangesNothing) {
  startDefault();
  OvixConnReceiverInfo other = receiverInfo();
  ovix_conn::copyToField(other.boxName, "Other name");
  // The refused call must not replace the running configuration either: the dongle that connects
  // afterwards still sees the first box name and pair.
  EXPECT_EQ(start(other), -1);
  FakeDongle dongle;
  Json::Value rsp;
  connectDongle(dongle, &rsp);
  EXPECT_EQ(rsp["box_name"], "Meeting room");
  EXPECT_EQ(rsp["pair"]["ssid"], "OfficeNet");
}

TEST_F(ContextTest, TakenPortFailsTheStartButPostedWorkStillRuns) {
  int fd = holdPort();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(start(receiverInfo()), -1);
  // The failed start does not discard posted work. The log is checked only after
  // UninitOvixConnect, by which time the rename has run.
  OvixConnResetReceiverName("renamed while unbound");
  UninitOvixConnect();
  // The port has to be free again before startDefault, or that start would fail like the first
  // one.
  close(fd);
  EXPECT_TRUE(recorder().logged("OvixConnAsyncResetReceiverName name:renamed while unbound"));
  startDefault();
  FakeDongle dongle;
  connectDongle(dongle);
}

TEST_F(ContextTest, UninitDropsSessionsSilentlyAndAStartAfterItServesAgain) {
  startDefault();
  FakeDongle first;
  int firstId = connectDongle(first);
  UninitOvixConnect();
  // Dropping the session at shutdown must not produce a disconnect event, unlike a timeout or a
  // disconnect sent by the dongle.
  EXPECT_TRUE(recorder().idle(50));
  int fd = holdPort();
  EXPECT_GE(fd, 0) << "uninit must release port 8165";
  if (fd >= 0) close(fd);

  startDefault();
  FakeDongle second;
  // Ids run from 1 to 64 and then wrap: after 5 comes 6, after 64 comes 1.
  int secondId = connectDongle(second);
  // Ids go on from where they were.
  EXPECT_EQ(secondId, firstId % 64 + 1);
  // The old session is gone, so the old dongle's digest is worth nothing now.
  first.send(first.withToken("heartbeat", 3));
  std::string raw;
  EXPECT_FALSE(first.receiveRaw(raw, 100));
}

TEST_F(ContextTest, UpdatePackagesGoToTheirHardwareModel) {
  OvixConnReceiverInfo info = receiverInfo();
  OvixConnUpdatePackInfo first = updatePack(3, "http://updates.invalid/a.bin");
  OvixConnUpdatePackInfo second = updatePack(3, "http://updates.invalid/b.bin");
  // Both packages name model 3. The first one given wins, so a.bin is served and b.bin is not.
  ASSERT_EQ(start(info, nullptr, &first, &second), 0);

  FakeDongle model3;
  // The third argument of connect is the hardware model, which selects the package.
  Json::Value rsp = model3.connect(1, 1, 3);
  EXPECT_EQ(rsp["tavo_model"], 3);
  EXPECT_EQ(rsp["file_url"], "http://updates.invalid/a.bin");
  EXPECT_EQ(rsp["file_md5"], "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(rsp["tavo_firm_ver"], "fw-1");
  EXPECT_EQ(rsp["tavo_soft_ver"], "sw-1");
  // No pair record was given, so none is sent.
  EXPECT_FALSE(rsp.isMember("pair"));

  OvixConnUpdatePackInfo replaced = updatePack(3, "http://updates.invalid/c.bin");
  OvixConnUpdatePackInfo added = updatePack(5, "http://updates.invalid/e.bin");
  // A reset replaces the package that is served for a known model and adds one for a new model, as
  // the next connects show for models 3 and 5.
  EXPECT_EQ(OvixConnResetTavoUpdatePackInfo(&replaced), 0);
  EXPECT_EQ(OvixConnResetTavoUpdatePackInfo(&added), 0);
  EXPECT_EQ(OvixConnResetTavoUpdatePackInfo(nullptr), -1);
  FakeDongle again3, model5, model7;
  EXPECT_EQ(again3.connect(1, 1, 3)["file_url"], "http://updates.invalid/c.bin");
  EXPECT_EQ(model5.connect(1, 1, 5)["file_url"], "http://updates.invalid/e.bin");
  // A model without a package still gets a normal answer: the tavo_model key is left out, while
  // file_url is present but empty.
  Json::Value none = model7.connect(1, 1, 7);
  EXPECT_FALSE(none.isMember("tavo_model"));
  EXPECT_EQ(none["file_url"], "");
}

TEST_F(ContextTest, PairAndNameResetsReachLaterConnects) {
  startDefault();
  OvixConnPairInfo pair = pairInfo("new-pass");
  // With dhcp off the static address is sent, and a wpaMode of -1 means the key is left out. The
  // dp_res key is missing for the same reason, since pairInfo sets dpRes to -1.
  pair.dhcp = 0;
  pair.wpaMode = -1;
  ovix_conn::copyToField(pair.ip, "127.0.0.9");
  EXPECT_EQ(OvixConnResetTavoPairInfo(&pair), 0);
  EXPECT_EQ(OvixConnResetTavoPairInfo(nullptr), -1);
  OvixConnResetReceiverName("Hall");
  // A null name is ignored and does not clear the name set just before.
  OvixConnResetReceiverName(nullptr);
  FakeDongle dongle;
  Json::Value rsp;
  connectDongle(dongle, &rsp);
  EXPECT_EQ(rsp["box_name"], "Hall");
  EXPECT_EQ(rsp["pair"]["password"], "new-pass");
  EXPECT_FALSE(rsp["pair"].isMember("wpa_mode"));
  EXPECT_FALSE(rsp["pair"].isMember("dp_res"));
  EXPECT_FALSE(rsp["pair"].isMember("device_id"));
  EXPECT_EQ(rsp["pair"]["ip_info"]["ip"], "127.0.0.9");
  EXPECT_EQ(rsp["pair"]["ip_info"]["dhcp"], false);
}

TEST_F(ContextTest, RequestsPostedBeforeInitRunOnceItStarts) {
  // There is no running server yet, so the request waits. It is applied after the initial records,
  // which is why it wins over "Meeting room".
  OvixConnResetReceiverName("Early name");
  startDefault();
  FakeDongle dongle;
  Json::Value rsp;
  connectDongle(dongle, &rsp);
  EXPECT_EQ(rsp["box_name"], "Early name");
}

TEST_F(ContextTest, SilentDonglesAreDroppedWhetherConnectedOrNot) {
  constexpr int kTickMs = 20;
  // Shortens the idle tick that SetUp left at its normal length, before the server starts.
  // TearDown restores both scales.
  ovix_conn::TimerScale::set(kSecondMs, kTickMs);
  startDefault();
  FakeDongle connected, neverConnected;
  int id = connectDongle(connected);
  neverConnected.sendRaw("{\"cmd\":\"hello\"}");
  // The dongle that connected is reported with reason -9 and its session id.
  HostEvent a = recorder().next();
  EXPECT_EQ(a.kind, "disconnect");
  EXPECT_EQ(a.a, -9);
  EXPECT_EQ(a.session, id);
  // The peer that never connected has no id the host knows: it goes without a callback.
  EXPECT_TRUE(recorder().idle(100));
  EXPECT_TRUE(
      recorder().waitLogged("rmv nodata timeout udp conn 127.0.0.1:" + std::to_string(connected.port())));
}

TEST_F(ContextTest, NoTokenDigestOrPasswordReachesTheHostLog) {
  startDefault();
  FakeDongle dongle;
  int id = connectDongle(dongle);
  expectHeartbeatAnsweredNext(dongle, 2);
  Json::Value key = dongle.withToken("custom_key_event", 3);
  key["key_type"] = 1;
  key["event_type"] = 0;
  dongle.send(key);
  // An unknown command that carries a valid token goes through the log line for unknown messages,
  // which must mask it too.
  Json::Value unknown = dongle.withToken("mystery", 4);
  dongle.send(unknown);
  OvixConnResetReceiverName("Renamed");
  OvixConnCastTarget target{};
  target.receiverPort = 1;
  // Makes the server send a message of its own, so the sending side of the log is covered as well.
  RequestStartCast(&target, id);
  dongle.send(dongle.withToken("start_cast_rsp", 1));
  dongle.send(dongle.withToken("disconnect", 5));
  // Taking the three events in order also waits for the last datagram to be handled, so the log is
  // complete when it is searched.
  ASSERT_EQ(recorder().next().kind, "key");
  ASSERT_EQ(recorder().next().kind, "start_rsp");
  ASSERT_EQ(recorder().next().kind, "disconnect");
  // These checks come first because the search below would pass trivially if the messages had not
  // been logged at all.
  EXPECT_TRUE(recorder().logged("Send message:"));
  EXPECT_TRUE(recorder().logged("Send msg:"));
  EXPECT_TRUE(recorder().logged("Get message: "));
  EXPECT_TRUE(recorder().logged("Unknow msg:"));
  for (const auto& line : recorder().logs()) {
    EXPECT_EQ(line.find(dongle.token), std::string::npos) << line;
    EXPECT_EQ(line.find(dongle.digest), std::string::npos) << line;
    EXPECT_EQ(line.find("wifi-secret-pw"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace conn_test
