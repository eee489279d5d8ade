/*
 * Feeds hand-cut reads straight into SessionBase::onData, without a socket, and checks how the
 * byte stream is split into PDUs. A recording subclass keeps what onData hands on: each PDU,
 * whether it came from the reassembly buffer, and the close reasons. The table of cases covers
 * whole, split and oversized PDUs; further tests check the logged state changes and closing twice.
 * In the buffer state, 0 means nothing is pending, 1 an unfinished header and 2 an unfinished
 * body.
 */
#include "core/ovixcast/session_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../transport/transport_test_support.h"
#include "core/ovixcast/close_reason.h"
#include "gen1_pdu_helpers.h"

namespace {

using gen1_test::rawPdu;

// A session without connection that only records what its transport half hands on.
class RecordingSession : public cm::SessionBase {
 public:
  RecordingSession() : cm::SessionBase(nullptr, nullptr) {}
  int onPdu(const char* pdu, unsigned len) override {
    // Copied at once, because the pointer leads into the caller's read buffer or into recvBuf, and
    // both are reused or freed later.
    pdus.emplace_back(pdu, len);
    // A PDU that lies whole within one read is handed on in place; only a split one is assembled
    // in recvBuf.
    fromRecvBuf.push_back(pdu == recvBuf);
    return 0;
  }
  int onSessionClose(int reason) override {
    closes.push_back(reason);
    return 0;
  }
  std::vector<std::string> pdus;
  std::vector<bool> fromRecvBuf;
  std::vector<int> closes;
};

// Fills the body with consecutive byte values, so a shifted or missing byte shows: body(5, 'a') is
// "abcde".
std::string body(size_t n, char seed) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(seed + i);
  return b;
}

// One run: the reads are fed in order to a fresh session. expectedPdus and expectedFromRecvBuf run
// in parallel, one entry per PDU.
struct FramingCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> expectedPdus;
  std::vector<bool> expectedFromRecvBuf;
  int finalState;
  uint32_t finalRecvLen;
  std::vector<int> expectedCloses;
};

std::vector<FramingCase> framingCases() {
  const std::string a = rawPdu(0x15003, body(5, 'a'));
  const std::string b = rawPdu(0x1500f, body(8, 'b'));
  const std::string c = rawPdu(0x15005, body(1908, 'c'));
  const std::string big = rawPdu(0x15009, body(100, 'd'));
  const std::string bare = rawPdu(0x15003, "");
  // Announces 9000 body bytes but carries 300.
  const std::string oversized = rawPdu(0x15005, body(300, 'e'), 9000);
  // The final length counts header and body: 60 bytes of a split PDU are the 28-byte header plus
  // 32 of the body, in state 2. For the oversized split header, 20 bytes wait and 8 more complete
  // it; the length is then refused, leaving state 1 and 28 bytes. Data read after a close yields
  // no PDU and no second close.
  return {
      {"three PDUs in one read", {a + b + c}, {a, b, c}, {false, false, false}, 0, 0, {}},
      {"reads of 10, 30 and the rest",
       {big.substr(0, 10), big.substr(10, 30), big.substr(40)},
       {big},
       {true},
       0,
       0,
       {}},
      {"read ends inside the second body",
       {a + big.substr(0, 40), big.substr(40) + b},
       {a, big, b},
       {false, true, false},
       0,
       0,
       {}},
      {"second PDU's header split", {a + big.substr(0, 5), big.substr(5)}, {a, big}, {false, true}, 0, 0, {}},
      {"header-only PDU completes with its split header",
       {bare.substr(0, 9), bare.substr(9)},
       {bare},
       {true},
       0,
       0,
       {}},
      {"partial body waits", {big.substr(0, 60)}, {}, {}, 2, 60, {}},
      // Bodies larger than any message would overrun the reassembly buffer: refused, session closed.
      {"oversized length in a whole header",
       {oversized, body(9000, 'f')},
       {},
       {},
       0,
       0,
       {cm::kCloseRecvOverflow}},
      {"oversized length in a split header",
       {oversized.substr(0, 20), oversized.substr(20) + body(9000, 'g')},
       {},
       {},
       1,
       28,
       {cm::kCloseRecvOverflow}},
      {"PDUs before an oversized one are handed on",
       {a + oversized},
       {a},
       {false},
       0,
       0,
       {cm::kCloseRecvOverflow}},
  };
}

TEST(Gen1SessionFraming, CutsTheStreamIntoPdus) {
  for (const FramingCase& c : framingCases()) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<RecordingSession>();
    for (const std::string& read : c.reads) {
      // Each read in a buffer of its own size, so any read beyond it shows under the sanitizer.
      std::vector<char> buf(read.begin(), read.end());
      session->onData(buf.data(), static_cast<unsigned>(buf.size()));
    }
    EXPECT_EQ(session->pdus, c.expectedPdus);
    EXPECT_EQ(session->fromRecvBuf, c.expectedFromRecvBuf);
    EXPECT_EQ(session->getBufferState(), c.finalState);
    EXPECT_EQ(session->getRecvLen(), c.finalRecvLen);
    EXPECT_EQ(session->closes, c.expectedCloses);
  }
}

TEST(Gen1SessionFraming, LogsEachStateChangeOfASplitPdu) {
  auto& log = transport_test::LogCapture::start();
  auto session = std::make_shared<RecordingSession>();
  const std::string big = rawPdu(0x15009, body(100, 'd'));
  // The cuts fall at bytes 10 and 40: the first inside the 28-byte header, the second 12 bytes
  // into the body. That gives one change per read.
  for (const std::string& read : {big.substr(0, 10), big.substr(10, 30), big.substr(40)}) {
    session->onData(read.data(), static_cast<unsigned>(read.size()));
  }
  // Three in total and one of each below, so no other change was logged.
  EXPECT_EQ(log.containing("BufferState from").size(), 3u);
  EXPECT_EQ(log.containing("BufferState from 0 to 1").size(), 1u);
  EXPECT_EQ(log.containing("BufferState from 1 to 2").size(), 1u);
  EXPECT_EQ(log.containing("BufferState from 2 to 0").size(), 1u);
  Logger::instance().setTraceSink(nullptr);
}

TEST(Gen1SessionClose, SecondCloseIsIgnoredAndSendNeedsAConnection) {
  auto session = std::make_shared<RecordingSession>();
  EXPECT_EQ(session->send("x", 1), -2);
  EXPECT_EQ(session->onClose(cm::kCloseConnectionEnded), 0);
  // The repeated close also returns 0, but onSessionClose is not called again, so one reason is
  // recorded.
  EXPECT_EQ(session->onClose(cm::kCloseConnectionEnded), 0);
  EXPECT_EQ(session->closes, std::vector<int>{cm::kCloseConnectionEnded});
}

}  // namespace
