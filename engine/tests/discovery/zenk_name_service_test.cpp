// The UDP name responder on a real reactor thread, asked from 127.0.0.1.
#include "core/ovixcast/zenk_name_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/function_event.h"
#include "framework/io_thread.h"
#include "log_capture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Sends UDP requests over loopback and checks the name service's replies byte by byte. The fixture
// runs the service on a reactor thread, while the test thread owns the client socket; the two
// share `info`, which the service reads through a callback under `m`. The service is opened,
// closed and destroyed through onReactor(), which waits for that work to finish. A dropped
// datagram gives no sign of itself, so silence is shown by a short wait or by a valid request
// whose sequence number must come back first.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

void putBe32(Bytes& b, size_t at, uint32_t v) {
  // Big-endian whatever the host order: the shifts are 24, 16, 8, 0, so 0xFFFEFDFC is stored as FF
  // FE FD FC.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t be32(const Bytes& b, size_t at) {
  // Each byte is widened before its shift; a plain uint8_t would be promoted to signed int, where
  // a byte of 0x80 or more shifted by 24 does not fit.
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
uint16_t be16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
// A NUL-padded text field, checked to end with a NUL inside the field.
std::string text(const Bytes& b, size_t at, size_t size) {
  const char* p = reinterpret_cast<const char*>(b.data() + at);
  // The search stops at `size`, so a field without a NUL gives n == size and fails the next check
  // instead of running into the following field. The caller must have checked that the reply
  // reaches at + size.
  size_t n = strnlen(p, size);
  EXPECT_LT(n, size);
  for (size_t i = n; i < size; ++i) EXPECT_EQ(b[at + i], 0) << "padding at " << at + i;
  return std::string(p, n);
}

Bytes request(uint32_t protocol, uint32_t reqSeq, size_t size = 80, uint32_t magic = 0xFFFEFDFC) {
  Bytes b(size, 0);
  // A datagram under 16 bytes has no room for the four header words and stays all zero, so the
  // 4-byte case carries no magic either.
  if (size >= 16) {
    putBe32(b, 0, magic);
    putBe32(b, 4, protocol);
    putBe32(b, 8, reqSeq);
    putBe32(b, 12, 7);  // client type
  }
  const char version[] = "1.2.3";
  // sizeof counts the NUL, so the text takes bytes 16 to 21 and the rest of the request stays
  // zero.
  if (size >= 16 + sizeof(version)) memcpy(b.data() + 16, version, sizeof(version));
  return b;
}

struct ZenkNameServiceTest : ::testing::Test {
  cm::IOThread thread{"cm.iothread"};
  std::mutex m;
  // Guarded by `m` once the service exists: tests write it on their own thread, and the callback
  // copies it under the lock.
  cm::ZenkNameInfo info;
  std::unique_ptr<cm::ZenkNameService> service;
  int client = -1;

  void SetUp() override {
    info.discoverable = true;
    info.deviceName = "Room K\xE4se";  // kept as the engine has it, not converted
    info.basePort = 8188;
    ASSERT_EQ(thread.start(true), 0);
    onReactor([&] {
      service = std::make_unique<cm::ZenkNameService>(
          [this] {
            std::lock_guard<std::mutex> lock(m);
            return info;
          },
          thread.getReactor());
      ASSERT_TRUE(service->open());
    });
    client = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(client, 0);
  }
  void TearDown() override {
    // Must come before thread.stop(), since the posted event needs a running thread to destroy the
    // service on.
    onReactor([&] { service.reset(); });
    thread.stop();
    thread.join();
    if (client >= 0) close(client);
  }

  // Runs fn on the reactor thread and blocks until it has returned. The promise is set after fn,
  // so the caller sees everything fn changed once the wait succeeds.
  void onReactor(std::function<void()> fn) {
    std::promise<void> done;
    ASSERT_EQ(thread.postEvent(new cm::FunctionEvent([&] {
      fn();
      done.set_value();
    })),
              0);
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  }

  void send(const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(cm::ZenkNameService::kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(
        sendto(client, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
        static_cast<ssize_t>(datagram.size()));
  }

  Bytes receive(std::chrono::milliseconds timeout = 2s) {
    pollfd p{client, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both come back as an empty vector, which tests read as
    // "no reply".
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    // Larger than the expected 384 bytes, so a reply that is too long shows up as a wrong size
    // instead of being cut to fit.
    Bytes b(2048);
    ssize_t n = recv(client, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
  }

  // A request that must go unanswered: the reply that follows belongs to the valid request sent after it.
  void expectNoReplyTo(const Bytes& datagram) {
    // An answer to this datagram would arrive first and fail the sequence check below, which
    // avoids waiting out a long timeout for each refused request.
    send(datagram);
    send(request(2, 0xC0FFEE));
    Bytes reply = receive();
    ASSERT_EQ(reply.size(), 384u);
    EXPECT_EQ(be32(reply, 8), 0xC0FFEEu);
    // Catches a second reply, in case both datagrams were answered.
    EXPECT_TRUE(receive(50ms).empty());
  }
};

TEST_F(ZenkNameServiceTest, ReplyLayout) {
  struct Case {
    const char* what;
    uint32_t protocol;
    uint32_t reqSeq;
    size_t size;
    std::string pin;
    uint32_t expectedProtocol;
    uint16_t expectedPort;
    uint32_t expectedMask;
  };
  // The base port is 8188 from SetUp. Protocol 2 is answered with 8188 + 2 = 8190, while 0 and 1
  // are both answered as protocol 0 with the base port itself. The mask is 1 only in the case that
  // sets a PIN.
  const Case cases[] = {
      {"second generation", 2, 1, 80, "", 2, 8190, 0},
      {"first generation", 1, 2, 80, "", 0, 8188, 0},
      {"protocol 0", 0, 3, 80, "", 0, 8188, 0},
      {"top bit of reqSeq echoed, PIN set", 2, 0x80000001u, 80, "1234", 2, 8190, 1},
      {"bytes past 80 ignored", 2, 5, 1024, "", 2, 8190, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Released before the request goes out; held across receive(), it would block the service's
      // callback and no reply could come.
      std::lock_guard<std::mutex> lock(m);
      info.pin = c.pin;
    }
    Bytes req = request(c.protocol, c.reqSeq, c.size);
    // Does nothing for 80-byte requests; the 1024-byte case gets 944 bytes of non-zero filler that
    // must not affect the reply.
    for (size_t i = 80; i < req.size(); ++i) req[i] = 0xAA;
    send(req);
    Bytes reply = receive();
    // Fatal, because the reads below index up to byte 383. The fields follow without gaps: 12 + 64
    // = 76, 76 + 256 = 332, 332 + 40 = 372, then four 16-bit values and one 32-bit value end at
    // 384.
    ASSERT_EQ(reply.size(), 384u);
    EXPECT_EQ(be32(reply, 0), 0xABCDEF01u);
    EXPECT_EQ(be32(reply, 4), c.expectedProtocol);
    EXPECT_EQ(be32(reply, 8), c.reqSeq);
    EXPECT_EQ(text(reply, 12, 64), "Zenk-ff-ff-ff-ff-ff-ff");
    EXPECT_EQ(text(reply, 76, 256), "Room K\xE4se");
    EXPECT_EQ(text(reply, 332, 40), "0.0.0.0");
    EXPECT_EQ(be16(reply, 372), c.expectedPort);
    EXPECT_EQ(be16(reply, 374), 2);
    EXPECT_EQ(be16(reply, 376), 0);
    EXPECT_EQ(be16(reply, 378), 3);
    EXPECT_EQ(be32(reply, 380), c.expectedMask);
  }
}

TEST_F(ZenkNameServiceTest, LongDeviceNameEndsWithANulInsideItsField) {
  {
    std::lock_guard<std::mutex> lock(m);
    // 300 characters do not fit the 256-byte field: 255 are kept and the last byte is the NUL.
    info.deviceName = std::string(300, 'n');
    info.basePort = 9000;
  }
  send(request(2, 9));
  Bytes reply = receive();
  ASSERT_EQ(reply.size(), 384u);
  EXPECT_EQ(text(reply, 76, 256), std::string(255, 'n'));
  EXPECT_EQ(be16(reply, 372), 9002);
}

TEST_F(ZenkNameServiceTest, RequestsThatGetNoReply) {
  struct Case {
    const char* what;
    Bytes datagram;
  };
  const Case cases[] = {
      {"wrong magic", request(2, 1, 80, 0xFFFEFDFD)},
      {"79 bytes", request(2, 1, 79)},
      {"4 bytes", request(2, 1, 4)},
      {"larger than the 1024-byte read", request(2, 1, 1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectNoReplyTo(c.datagram);
  }
  // The four refused datagrams together log this line once; 7 and 1.2.3 are the values request()
  // wrote at offsets 12 and 16.
  EXPECT_EQ(LogCapture::instance().count(LOG_WARN, "invalid req.clientType:7,version:1.2.3"), 1u);
}

TEST_F(ZenkNameServiceTest, NothingIsAnsweredWhileNotDiscoverable) {
  {
    std::lock_guard<std::mutex> lock(m);
    info.discoverable = false;
  }
  send(request(2, 1));
  EXPECT_TRUE(receive(200ms).empty());
  {
    std::lock_guard<std::mutex> lock(m);
    info.discoverable = true;
  }
  // The dropped datagram was consumed: only the new request is answered.
  send(request(2, 2));
  Bytes reply = receive();
  ASSERT_EQ(reply.size(), 384u);
  EXPECT_EQ(be32(reply, 8), 2u);
}

TEST_F(ZenkNameServiceTest, ClosedResponderAnswersNothingAndFreesThePort) {
  onReactor([&] { service->close(); });
  send(request(2, 1));
  EXPECT_TRUE(receive(200ms).empty());
  // Opening again on the same object succeeds only if close() gave up the port.
  onReactor([&] { EXPECT_TRUE(service->open()); });
  send(request(2, 2));
  EXPECT_EQ(be32(receive(), 8), 2u);
}

TEST(ZenkNameServiceOpen, SecondResponderCannotTakeThePort) {
  // Declared before the responders, so it is destroyed after them and the reactor they were given
  // outlives them.
  cm::IOThread thread{"cm.iothread"};
  ASSERT_EQ(thread.start(true), 0);
  cm::ZenkNameService first(nullptr, thread.getReactor());
  cm::ZenkNameService second(nullptr, thread.getReactor());
  std::promise<std::pair<bool, bool>> opened;
  thread.postEvent(new cm::FunctionEvent([&] {
    // Both attempts run inside one event, so the second is made while the first still holds the
    // port. The first is then closed on the reactor thread as well, before the thread stops.
    bool a = first.open();
    bool b = second.open();
    first.close();
    opened.set_value({a, b});
  }));
  auto result = opened.get_future().get();
  EXPECT_TRUE(result.first);
  EXPECT_FALSE(result.second);
  EXPECT_EQ(LogCapture::instance().count(LOG_ERROR, "open socket error ret:-1"), 1u);
  thread.stop();
  thread.join();
}

}  // namespace
