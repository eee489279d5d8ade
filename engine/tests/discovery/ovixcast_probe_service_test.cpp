// The HTTP probe service on 127.0.0.1:8185 with socket clients and curl.
#include "core/probe_service/ovixcast_probe_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avahi_browse.h"
#include "core/probe_service/probe_http_server.h"
#include "log_capture.h"
#include "tcp_client.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPort = OvixCastProbeService::kPort;
// The length 20 counts "Error 404: Not Found", which has no line end; the 20 of the upgrade reply
// below includes its final "\n".
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\nError 404: Not Found";
const std::string kUpgradeExpected =
    "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 20\r\n\r\nWS upgrade expected\n";
// The accept value is derived from the fixed key that webSocketUpgradeRequest sends, so the two
// must change together.
const std::string kWebSocketAccepted =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// Initialised before main, which registers the environment ahead of the first test. GoogleTest
// takes ownership of the object and deletes it.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

// The name goes out as UTF-8 bytes.
std::string probeBody(const std::string& host, int ft = 31, const std::string& name = "Room K\xC3\xA4se") {
  // Replies are compared byte for byte, so the key order, the absence of blanks and the final "\n"
  // all count. The fixed 30, 2 and 0 repeat what SetUp stores, and the name is inserted unescaped,
  // so it must not contain quotes or backslashes.
  return "{\"DeviceIPList\":[\"" + host + "\"],\"DeviceId\":\"0a1b2c3d4e5f\",\"DeviceName\":\"" + name +
         "\",\"ft\":" + std::to_string(ft) +
         ",\"max_framerate\":30,\"max_resolution\":2,\"msg\":\"probe_rsp\",\"screen_orientation\":0}\n";
}

// The length is in bytes, not characters: the "\xC3\xA4" in the default name counts as two.
std::string probeResponse(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=\"utf-8\"\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs a real service on the fixed port for each test. The service asks for its settings through a
// callback that reads `current`, so a test changes the next reply by changing that field, without
// a restart.
struct ProbeServiceTest : ::testing::Test {
  // Guards `current` once the service has started, since the callback may run on the service's own
  // thread.
  std::mutex m;
  ProbeSettings current;
  // Declared after the mutex and the settings, so it is destroyed before what its callback uses.
  std::unique_ptr<OvixCastProbeService> service;

  void SetUp() override {
    current.deviceId = "0a1b2c3d4e5f";
    current.deviceName = "Room K\xC3\xA4se";
    current.featureFlags = 31;
    current.maxResolution = 2;
    current.maxFrameRate = 30;
    current.screenOrientation = 0;
    // The lambda returns by value, so the copy is made while the lock is still held.
    service = std::make_unique<OvixCastProbeService>([this] {
      std::lock_guard<std::mutex> lock(m);
      return current;
    });
    ASSERT_TRUE(service->start());
  }
  // Gives the port back, without which the next test's start would find it taken.
  void TearDown() override { service.reset(); }

  // Uses a new connection for each call. A failure comes back as text that matches no expected
  // reply, and a timeout as an empty string, so both show up in the caller's comparison. It is
  // static so that timedProbe can use it without a fixture object.
  static std::string exchange(const std::string& request) {
    TcpClient client;
    if (!client.connect(kPort) || !client.send(request)) return "connection failed";
    return client.readResponse();
  }
};

TEST_F(ProbeServiceTest, ProbeAnswersWithTheExactReply) {
  EXPECT_EQ(exchange("GET /v2/probe HTTP/1.1\r\nHost: 192.168.1.20:8185\r\n\r\n"),
            probeResponse(probeBody("192.168.1.20")));
}

// curl builds the Host header from the URL and prints only the body, so no response headers are
// expected. Its own limit of 5 seconds ends it well before the runner's 30.
TEST_F(ProbeServiceTest, CurlSeesTheProbeBody) {
  EXPECT_EQ(runCommand({"curl", "-s", "--max-time", "5", "http://127.0.0.1:8185/v2/probe"},
                       std::chrono::seconds(30)),
            probeBody("127.0.0.1"));
}

TEST_F(ProbeServiceTest, ReportedAddressComesFromTheHostHeader) {
  struct Case {
    std::string request;
    std::string address;
  };
  // The address is cut at the first colon, which turns "[fe80::1]:8185" into "[fe80", but a colon
  // in first place is kept, as in ":8185". The later rows show that a query string, a POST body
  // and HTTP/1.0 make no difference.
  const Case cases[] = {
      {"GET /v2/probe HTTP/1.1\r\nHost: receiver.local\r\n\r\n", "receiver.local"},
      {"GET /v2/probe HTTP/1.1\r\nHost: [fe80::1]:8185\r\n\r\n", "[fe80"},
      {"GET /v2/probe HTTP/1.1\r\nHost: :8185\r\n\r\n", ":8185"},
      {"GET /v2/probe?peer=1&x=2 HTTP/1.1\r\nHost: 10.0.0.7:8185\r\n\r\n", "10.0.0.7"},
      {"POST /v2/probe HTTP/1.1\r\nHost: 10.0.0.8\r\nContent-Length: 4\r\n\r\nabcd", "10.0.0.8"},
      {"GET /v2/probe HTTP/1.0\r\nHost: 10.0.0.9\r\n\r\n", "10.0.0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(exchange(c.request), probeResponse(probeBody(c.address)));
  }
}

TEST_F(ProbeServiceTest, NonAsciiNameIsSentAsUtf8) {
  const std::string name = "Wohnzimmer-Bildschirm-\xC3\xA4\xC3\xB6\xC3\xBC-\xE5\xAE\xA2\xE5\x8E\x85";
  {
    // The lock must be released before the request goes out: the callback takes the same mutex,
    // and a probe sent while it is held would wait for it.
    std::lock_guard<std::mutex> lock(m);
    current.deviceName = name;
  }
  EXPECT_EQ(exchange("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            probeResponse(probeBody("127.0.0.1", 31, name)));
}

TEST_F(ProbeServiceTest, SettingsAreReadForEveryProbe) {
  const std::string request = "GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(exchange(request), probeResponse(probeBody("127.0.0.1", 31)));
  {
    std::lock_guard<std::mutex> lock(m);
    // The service keeps running, so the 63 in the second reply can only come from a fresh call of
    // the callback.
    current.featureFlags = 63;
  }
  EXPECT_EQ(exchange(request), probeResponse(probeBody("127.0.0.1", 63)));
}

TEST_F(ProbeServiceTest, DeviceWithoutEthernetAdapterAnswersWithEmptyId) {
  {
    std::lock_guard<std::mutex> lock(m);
    current.deviceId.clear();
  }
  std::string response = exchange("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  Json::Value body;
  // The 4 steps over the blank line "\r\n\r\n" that ends the headers. The body is parsed rather
  // than compared whole because only the id matters here.
  ASSERT_TRUE(Json::Reader().parse(response.substr(response.find("\r\n\r\n") + 4), body)) << response;
  EXPECT_EQ(body["DeviceId"].asString(), "");
}

TEST_F(ProbeServiceTest, ProbeWithoutHostIsRefusedAndClosed) {
  for (const char* request : {"GET /v2/probe HTTP/1.0\r\n\r\n", "GET /v2/probe HTTP/1.1\r\n\r\n"}) {
    SCOPED_TRACE(request);
    TcpClient client;
    ASSERT_TRUE(client.connect(kPort));
    ASSERT_TRUE(client.send(request));
    std::string response = client.readResponse();
    // 26 is the length of the status line with its "\r\n", so the headers and body of the refusal
    // are left open. The HTTP/1.0 request gets an HTTP/1.1 status line too.
    EXPECT_EQ(response.substr(0, 26), "HTTP/1.1 400 Bad Request\r\n") << response;
    EXPECT_TRUE(client.waitClosed(2s));
  }
}

TEST_F(ProbeServiceTest, OtherPathsAreNotFound) {
  // The path has to match exactly: a trailing slash, an extra letter or capitals are enough to
  // miss it.
  for (const char* path : {"/", "/v2", "/v2/probe/", "/v2/probex", "/V2/PROBE", "/v2/ipc/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(exchange(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), kNotFound);
  }
  // No Host is needed to get a 404, whereas a probe without one is refused with 400.
  EXPECT_EQ(exchange("GET /nothing HTTP/1.0\r\n\r\n"), kNotFound);
}

TEST_F(ProbeServiceTest, KeepAliveConnectionIsAnsweredRequestAfterRequest) {
  TcpClient client;
  ASSERT_TRUE(client.connect(kPort));
  ASSERT_TRUE(client.send("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(client.readResponse(), probeResponse(probeBody("127.0.0.1")));
  // Sent on the same socket, which exchange() could not show as it connects anew each time.
  // readResponse takes exactly one reply, so surplus bytes after the first would spoil this
  // comparison.
  ASSERT_TRUE(client.send("GET /v2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(client.readResponse(), kNotFound);
}

TEST_F(ProbeServiceTest, IpcWithoutWebSocketKeyIsUpgradeExpected) {
  // The second request has all the other upgrade headers, so the missing key alone leads to 426.
  const char* requests[] = {
      "GET /v2/ipc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /v2/ipc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n",
      "GET /v2/ipc?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(exchange(request), kUpgradeExpected);
  }
}

TEST_F(ProbeServiceTest, IpcUpgradesAndIgnoresWhatArrives) {
  TcpClient client;
  ASSERT_TRUE(client.connect(kPort));
  ASSERT_TRUE(client.send(webSocketUpgradeRequest()));
  EXPECT_EQ(client.readResponse(), kWebSocketAccepted);
  ASSERT_TRUE(client.send(webSocketFrame(0x1, "hello")));
  EXPECT_EQ(client.readSome(200ms), "");
  // With no time to wait, waitClosed reads nothing and reports whether the readSome above met the
  // end of the connection.
  EXPECT_FALSE(client.waitClosed(0ms));
}

TEST_F(ProbeServiceTest, OldestWebSocketIsClosedBeyondSixteen) {
  // Kept in order of opening, so index 0 is the oldest. They are held by pointer because
  // ~TcpClient closes the socket, and a growing vector must not destroy a client in use.
  std::vector<std::unique_ptr<TcpClient>> clients;
  auto open = [&] {
    auto client = std::make_unique<TcpClient>();
    EXPECT_TRUE(client->connect(kPort));
    EXPECT_TRUE(client->send(webSocketUpgradeRequest()));
    EXPECT_EQ(client->readResponse(), kWebSocketAccepted);
    clients.push_back(std::move(client));
  };
  for (int i = 0; i < 16; ++i) open();
  EXPECT_EQ(clients[0]->readSome(100ms), "");

  open();
  std::string rest;
  EXPECT_TRUE(clients[0]->waitClosed(2s, &rest));
  // 0x88 is the final-fragment bit plus the close opcode 8, 0x02 the payload length, and 0x03e9 is
  // 1001 in network byte order.
  EXPECT_EQ(rest, std::string("\x88\x02\x03\xe9", 4));  // close frame, 1001 going away
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_FALSE(clients[i]->waitClosed(0ms)) << i;

  open();
  EXPECT_TRUE(clients[1]->waitClosed(2s));
  // The eighteenth client pushed out only the second; a close frame sent to the third would appear
  // here as data.
  EXPECT_EQ(clients[2]->readSome(100ms), "");
  // Probes are still served beside sixteen open WebSockets.
  EXPECT_EQ(exchange("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            probeResponse(probeBody("127.0.0.1")));
}

// A connection from the loopback address `from` that sends `bytes` (maybe none) and waits.
int heldConnection(const std::string& from, const std::string& bytes = "") {
  // Returns the descriptor, which the caller has to close, or -1 when the connection fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(fd);
    return -1;
  }
  // The service may already have closed the connection; the flag turns the SIGPIPE that would end
  // the test program into a plain error.
  if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}

// The measured time includes connecting, so a delay in accepting the connection counts as well.
std::chrono::milliseconds timedProbe(std::string* response) {
  const auto begin = std::chrono::steady_clock::now();
  *response = ProbeServiceTest::exchange("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}

TEST_F(ProbeServiceTest, IdleConnectionsFromManyAddressesDoNotHoldProbesBack) {
  static_assert(ProbeHttpServer::kMaxConnections < 1000,
                "the flood passes the bound, so the idlest make room");
  std::vector<int> held;
  for (int i = 0; i < 1000; ++i) {
    const int fd = heldConnection("127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    ASSERT_GE(fd, 0) << i;
    held.push_back(fd);
  }
  std::string response;
  EXPECT_LT(timedProbe(&response), 1000ms);
  EXPECT_EQ(response, probeResponse(probeBody("127.0.0.1")));
  for (int fd : held) close(fd);
}

TEST_F(ProbeServiceTest, SlowRequestsDoNotHoldProbesBack) {
  std::vector<int> held;
  for (int i = 0; i < 60; ++i) {
    const int fd = heldConnection("127.3.0." + std::to_string(i + 1), "GET /v2/pro");
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    // One more byte per round makes "GET /v2/prob", then "GET /v2/probb": the connections stay
    // active, but no request is ever completed.
    for (int fd : held) send(fd, "b", 1, MSG_NOSIGNAL);
    std::string response;
    EXPECT_LT(timedProbe(&response), 1000ms);
    EXPECT_EQ(response, probeResponse(probeBody("127.0.0.1")));
  }
  for (int fd : held) close(fd);
}

TEST_F(ProbeServiceTest, OneAddressIsHeldToItsShare) {
  std::vector<int> held;
  for (size_t i = 0; i < ProbeHttpServer::kMaxConnectionsPerAddress + 4; ++i) {
    held.push_back(heldConnection("127.4.0.1"));
    // Connecting succeeds past the share too, because the kernel completes the handshake before
    // the service can turn the connection away.
    ASSERT_GE(held.back(), 0);
  }
  // Those past the share are closed at once; other addresses are served.
  TcpClient last;
  std::string rest;
  int closedOnes = 0;
  for (size_t i = ProbeHttpServer::kMaxConnectionsPerAddress; i < held.size(); ++i) {
    char byte;
    timeval wait{2, 0};
    setsockopt(held[i], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // recv gives 0 only for an orderly close; when the two seconds run out it gives -1, which is
    // not counted.
    closedOnes += recv(held[i], &byte, 1, 0) == 0;
  }
  EXPECT_EQ(closedOnes, 4);
  std::string response;
  timedProbe(&response);
  EXPECT_EQ(response, probeResponse(probeBody("127.0.0.1")));
  for (int fd : held) close(fd);
}

TEST_F(ProbeServiceTest, MalformedWebSocketKeysAreBadRequests) {
  const std::string badRequest =
      "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 22\r\n\r\nError 400: Bad Request";
  // The keys are far too long, empty, without their "==" padding, and made of characters outside
  // base64. An empty key is a bad request, unlike a missing key header, which gets 426.
  for (const std::string& key : {std::string(6000, 'k'), std::string(), std::string("dGhlIHNhbXBsZSBub25jZQ"),
                                 std::string("!!!!!!!!!!!!!!!!!!!!!!==")}) {
    // Traces the size, which names the case without printing 6000 characters.
    SCOPED_TRACE(key.size());
    TcpClient client;
    ASSERT_TRUE(client.connect(kPort));
    ASSERT_TRUE(
        client.send("GET /v2/ipc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: " +
                    key + "\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    EXPECT_EQ(client.readResponse(), badRequest);
    EXPECT_TRUE(client.waitClosed(2s));
  }
}

TEST(ProbeServiceLifecycle, StopRightAfterStartReturnsWithinAPoll) {
  // Without a settings callback the service still starts and stops; no probe is sent here.
  OvixCastProbeService service(nullptr);
  ASSERT_TRUE(service.start());
  auto begin = std::chrono::steady_clock::now();
  service.stop();
  // A stop the loop missed would hang the join; the bound only has to clear a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST(ProbeServiceLifecycle, StartFailsWhenThePortIsTaken) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Connections of earlier tests may linger in TIME_WAIT on the port.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // On Linux, sockets that both set SO_REUSEADDR can bind the same port as long as none listens,
  // so it is listen that really takes it.
  ASSERT_EQ(listen(fd, 1), 0);
  {
    OvixCastProbeService service(nullptr);
    EXPECT_FALSE(service.start());
    service.stop();
  }
  close(fd);
  // Once the blocking socket is closed, a new service can start on the port, which ties the
  // failure above to that socket.
  OvixCastProbeService service(nullptr);
  EXPECT_TRUE(service.start());
}

TEST(ProbeServiceLifecycle, DestroyClosesOpenConnections) {
  // Both clients are declared outside the block so that they outlive the service and can see it
  // close their connections.
  TcpClient ws;
  TcpClient idle;
  {
    OvixCastProbeService service(nullptr);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(ws.connect(kPort));
    ASSERT_TRUE(ws.send(webSocketUpgradeRequest()));
    ASSERT_EQ(ws.readResponse(), kWebSocketAccepted);
    ASSERT_TRUE(idle.connect(kPort));
    ASSERT_TRUE(idle.send("GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // With no settings callback the content is left open. Waiting for a reply makes sure the
    // service has taken the connection before it stops.
    ASSERT_NE(idle.readResponse(), "");
    service.stop();
  }
  EXPECT_TRUE(ws.waitClosed(2s));
  EXPECT_TRUE(idle.waitClosed(2s));
}

}  // namespace
