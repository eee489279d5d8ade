/*
 * Supplies the records, start calls and dongle helpers that the server tests share. SetUp shortens
 * the timers and empties the recorder, a test then starts the server and talks to it through
 * FakeDongle, and TearDown stops it and restores the timers. What the server reports to its host
 * goes through the callbacks into the single HostRecorder, where the helpers read it back. Timer
 * scales and the recorder are global state, so these tests cannot run side by side in one process.
 */
#pragma once
// Starts the server through its C exports with short timers, and stops it after each test.
#include <gtest/gtest.h>

#include <cstring>

#include "common/comstruct/field_text.h"
#include "fake_dongle.h"
#include "framework/timer_scale.h"
#include "host_recorder.h"
#include "ovix_conn_server.h"

namespace conn_test {

class ServerTest : public ::testing::Test {
 protected:
  // One keep-alive "second" in these tests.
  static constexpr int kSecondMs = 40;

  static OvixConnReceiverInfo receiverInfo(int maxSessions = 0, int interval = 1, int probes = 1000) {
    OvixConnReceiverInfo info;
    // Clearing the whole record gives every field not set below a defined zero value.
    std::memset(&info, 0, sizeof(info));
    info.maxSessions = maxSessions;
    info.keepaliveInterval = interval;
    info.keepaliveProbes = probes;
    info.remoteFt = 12;
    ovix_conn::copyToField(info.receiverVersion, "3.4.5");
    ovix_conn::copyToField(info.receiverModel, "OvixBox");
    ovix_conn::copyToField(info.boxName, "Meeting room");
    return info;
  }
  static OvixConnPairInfo pairInfo(const char* password = "wifi-secret-pw") {
    OvixConnPairInfo pair;
    std::memset(&pair, 0, sizeof(pair));
    ovix_conn::copyToField(pair.ssid, "OfficeNet");
    ovix_conn::copyToField(pair.password, password);
    ovix_conn::copyToField(pair.receiverIp, "127.0.0.1");
    pair.wpaMode = 2;
    pair.ft = 3;
    // Minus one stands for no value, so the pair sent to a dongle has no dp_res key.
    pair.dpRes = -1;
    pair.dhcp = 1;
    return pair;
  }
  // Only the model and the URL vary, so tests tell packages apart by their URL.
  static OvixConnUpdatePackInfo updatePack(int model, const char* url) {
    OvixConnUpdatePackInfo pack;
    std::memset(&pack, 0, sizeof(pack));
    pack.tavoModel = model;
    ovix_conn::copyToField(pack.fileUrl, url);
    ovix_conn::copyToField(pack.fileMd5, "0123456789ABCDEF0123456789ABCDEF");
    ovix_conn::copyToField(pack.tavoFirmVer, "fw-1");
    ovix_conn::copyToField(pack.tavoSoftVer, "sw-1");
    return pack;
  }

  void SetUp() override {
    // The unqualified kSecondMs is the fixture's 40 ms, not TimerScale::kSecondMs, which TearDown
    // uses to go back to normal.
    ovix_conn::TimerScale::set(kSecondMs, ovix_conn::TimerScale::kIdleTickMs);
    HostRecorder::captureLogs();
    // The recorder outlives each test, so events and lines from the one before must be removed.
    recorder().clear();
    recorder().clearLogs();
  }
  void TearDown() override {
    // Runs even when a test started nothing or has already stopped the server. It comes before the
    // timer reset, so the scales do not change under a running server.
    UninitOvixConnect();
    ovix_conn::TimerScale::set(ovix_conn::TimerScale::kSecondMs, ovix_conn::TimerScale::kIdleTickMs);
  }

  int start(const OvixConnReceiverInfo& info, const OvixConnPairInfo* pair = nullptr,
            const OvixConnUpdatePackInfo* pack = nullptr, const OvixConnUpdatePackInfo* pack2 = nullptr) {
    OvixConnCallbacks callbacks = HostRecorder::callbacks();
    // The second package comes after the callbacks in the C function, not next to the first one.
    return InitOvixConnect(&info, pair, pack, &callbacks, pack2);
  }
  void startDefault() {
    OvixConnReceiverInfo info = receiverInfo();
    OvixConnPairInfo pair = pairInfo();
    // A failed ASSERT leaves only this function; the calling test continues.
    ASSERT_EQ(start(info, &pair), 0);
  }

  // Connects the dongle and returns the session id the host was given.
  int connectDongle(FakeDongle& dongle, Json::Value* rsp = nullptr) {
    Json::Value answer = dongle.connect();
    if (rsp) *rsp = answer;
    EXPECT_EQ(answer["code"], 0);
    // Takes the oldest unread host event, so a test must have consumed earlier events before it
    // connects another dongle.
    HostEvent e = recorder().next();
    EXPECT_EQ(e.kind, "connect");
    return e.session;
  }

  // The dongle's next datagram is the answer to a heartbeat sent now, so nothing else was sent first.
  void expectHeartbeatAnsweredNext(FakeDongle& dongle, int seq) {
    dongle.send(dongle.withToken("heartbeat", seq));
    Json::Value rsp;
    ASSERT_TRUE(dongle.receive(rsp));
    EXPECT_EQ(rsp["cmd"], "heartbeat_rsp");
    EXPECT_EQ(rsp["seq"], seq);
  }

  static HostRecorder& recorder() { return HostRecorder::instance(); }
};

}  // namespace conn_test
