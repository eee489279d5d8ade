// DTLS media through the real engine and our DTLS library, which this binary finds beside
// itself: a real OpenSSL DTLS 1.2 client opens the handshake on the media port (cookie round
// included) and sends its RTP encrypted.
#include <atomic>

#include "core/media/common/dtls_sdk_intf.h"
#include "media_engine_fixture.h"
#include "sender_client/dtls_client.h"

namespace {

using namespace media_test;
using sender_client::DtlsClient;

// Handshake type of a datagram that starts with a handshake record, else -1.
int handshakeType(const uint8_t* data, size_t length) {
  return length >= 14 && data[0] == 22 ? data[13] : -1;
}

class MediaDtlsEngineTest : public MediaSessionEngineTest {
 protected:
  void SetUp() override {
    MediaSessionEngineTest::SetUp();
    ASSERT_TRUE(DtlsSdkIntf::instance().loaded());
    ASSERT_EQ(OvixEnableDtls(1), 0);
  }
};

TEST_F(MediaDtlsEngineTest, EncryptedVideoIsDecryptedAndReachesTheApplication) {
  const std::string source = sender_client::encodeToFile(std::string(kH264Source) + " -f h264", ".h264");
  const std::vector<std::string> rtp = sender_client::captureRtp(std::string(kH264Source) + " -f rtp");
  SetupParams params;
  params.vtranType = 2;
  std::unique_ptr<SenderClient> sender;
  ASSERT_NO_FATAL_FAILURE(startCall(params, &sender));

  DtlsClient client;
  std::vector<int> received;
  std::mutex receivedLock;
  client.setReceiveFilter([&](const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> guard(receivedLock);
    received.push_back(handshakeType(data, length));
    return true;
  });
  ASSERT_TRUE(client.open(vport_));
  ASSERT_TRUE(client.handshake(3s));
  {
    std::lock_guard<std::mutex> guard(receivedLock);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), 3);  // HelloVerifyRequest: the cookie round
  }
  // Garbage and a second client's handshake from the sender's host leave the session standing.
  ASSERT_TRUE(client.sendRaw(std::string(60, '\x17')));
  ASSERT_TRUE(client.sendRaw(std::string("\x17\xfe\xfd\x00\x01\x00\x00\x00\x00\x00\x05\x00\x04junk", 17)));
  DtlsClient second;
  ASSERT_TRUE(second.open(vport_));
  second.handshake(100ms);

  for (const std::string& p : rtp) ASSERT_TRUE(client.send(p));
  ASSERT_TRUE(waitUntil([] { return g_seen.video.size() >= 45; })) << "video " << g_seen.video.size();
  const std::string delivered = deliveredVideo();
  EXPECT_EQ(sender_client::nalUnits(delivered), sender_client::nalUnits(source));
  EXPECT_TRUE(hangUpAndWaitClosed(*sender));
}

// From another port of the sender's host: a ClientHello, the cookie round, then silence. The
// sender's own client, on its port, still completes its handshake once that one times out, and
// its video reaches the application.
TEST_F(MediaDtlsEngineTest, HalfHandshakeFromAnotherPortDoesNotLockTheSenderOut) {
  const std::vector<std::string> rtp = sender_client::captureRtp(std::string(kH264Source) + " -f rtp");
  auto sender = loggedIn();
  ASSERT_TRUE(sender);
  SetupParams params;
  params.vtranType = 2;
  auto answer = setUp(*sender, params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;

  // It takes in the HelloVerifyRequest only; once its ClientHello with the cookie is out it hears
  // nothing more and goes silent.
  DtlsClient silent;
  std::atomic<bool> cookieReturned{false};
  silent.setSendFilter([&](const uint8_t* data, size_t length) {
    if (handshakeType(data, length) == 1 && silent.datagramsSent() == 1) cookieReturned = true;
    return true;
  });
  silent.setReceiveFilter(
      [](const uint8_t* data, size_t length) { return handshakeType(data, length) == 3; });
  ASSERT_TRUE(silent.open(vport_));
  silent.handshake(200ms);
  ASSERT_TRUE(cookieReturned);

  DtlsClient client;
  ASSERT_TRUE(client.open(vport_, 100ms));
  ASSERT_TRUE(client.handshake(5s));
  for (const std::string& p : rtp) ASSERT_TRUE(client.send(p));
  EXPECT_TRUE(waitUntil([] { return g_seen.video.size() >= 45; })) << "video " << g_seen.video.size();
  sender->hangup(100ms);
  EXPECT_TRUE(waitUntil([] { return g_seen.closed.size() == 1; }));
}

// The receiver's first flight is lost; its own timer, driven on the engine's thread, sends it
// again long before the client's ten-second timer would.
TEST_F(MediaDtlsEngineTest, LostHandshakeFlightIsRetransmitted) {
  SetupParams params;
  params.atranType = 2;
  std::unique_ptr<SenderClient> sender;
  ASSERT_NO_FATAL_FAILURE(startCall(params, &sender));

  DtlsClient client;
  bool lost = false;
  client.setReceiveFilter([&](const uint8_t* data, size_t length) {
    if (lost || handshakeType(data, length) != 2) return true;
    lost = true;
    return false;
  });
  ASSERT_TRUE(client.open(aport_, 10s));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.handshake(3s));
  EXPECT_TRUE(lost);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  const std::vector<std::string> audio = sender_client::captureRtp(
      "-f lavfi -i sine=frequency=440:duration=0.5 -c:a aac -ar 48000 -ac 2 -payload_type 37 -muxdelay 0 -f "
      "rtp");
  for (const std::string& p : audio) ASSERT_TRUE(client.send(p));
  EXPECT_TRUE(waitUntil([&] { return g_seen.audio.size() >= audio.size() - 1; })) << g_seen.audio.size();
}

}  // namespace
