/*
 * Drives the transaction table that matches requests with answers by sequence number. RecvMsg
 * classifies an incoming message as new, duplicate or stray, recordSent notes what the caller has
 * sent, and tick ages the entries, resends unanswered local requests and removes old ones.
 * Requests from the other side and local requests live in separate lists, so equal numbers on both
 * sides do not clash. Time passes only through tick calls, which keeps the tests free of real
 * waiting.
 */
#include "core/ovixcast2/common_transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

constexpr int32_t kRequest = 0;
constexpr int32_t kResponse = 1;
constexpr int32_t kUnknown = 2;

// A session's view of its table: what went out through the raw send.
struct TransactionFixture : ::testing::Test {
  // Declared before db, so it is built before and destroyed after the table whose callback writes
  // to it.
  std::vector<std::string> sent;
  TransactionDB db{[this](const std::string& text) {
    sent.push_back(text);
    return static_cast<int32_t>(text.size());
  }};

  void ticks(int count) {
    for (int i = 0; i < count; ++i) db.tick();
  }
};

TEST_F(TransactionFixture, RemoteRequestDuplicatesBeforeAndAfterTheAnswer) {
  const std::string request = R"({"msg":"setup","seq":4,"pin":"1234","tokon":"AB"})";
  const std::string answer = "{\"msg\":\"setup_rsp\",\"seq\":4}\n";

  auto first = db.RecvMsg(4, request, kRequest);
  EXPECT_EQ(first->opt_type, RecvResult::kHandle);
  ASSERT_TRUE(first->transaction);
  EXPECT_EQ(first->transaction->state, TransactionState::RECV_REQ_AND_WILL_SEND_RSP);
  EXPECT_EQ(first->transaction->recv_msg, request);

  // Resent while the first copy is still being handled: dropped without an answer.
  for (int i = 0; i < 2; ++i) {
    auto again = db.RecvMsg(4, request, kRequest);
    EXPECT_EQ(again->opt_type, RecvResult::kDuplicate);
  }
  EXPECT_TRUE(sent.empty());

  // Passing the result of RecvMsg ties the answer to its request: the transaction becomes READY
  // and keeps the text, which a later copy of the request gets back without being handled again.
  EXPECT_EQ(db.recordSent(4, answer, kResponse, first.get()), 0);
  EXPECT_EQ(first->transaction->state, TransactionState::READY);

  LogCapture capture;
  auto late = db.RecvMsg(4, request, kRequest);
  EXPECT_EQ(late->opt_type, RecvResult::kDuplicate);
  EXPECT_EQ(sent, std::vector<std::string>{answer});  // the stored answer, byte for byte
  // Replaying an answer may write log lines, but none may contain the pin or the tokon of the
  // request.
  for (const std::string& line : LogCapture::lines()) {
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    EXPECT_EQ(line.find("AB"), std::string::npos) << line;
  }
  EXPECT_EQ(db.remoteList().size(), 1u);
}

TEST_F(TransactionFixture, RemoteRequestLeavesTenTicksAfterItsLastChange) {
  auto result = db.RecvMsg(1, "{}", kRequest);
  ticks(5);
  // The answer arrives at tick 5 and resets the age. Nine more ticks make 14 since the request but
  // 9 since the change, so the entry stays; the tenth removes it.
  db.recordSent(1, "answer", kResponse, result.get());  // restarts the count
  ticks(9);
  EXPECT_EQ(db.remoteList().size(), 1u);
  ticks(1);
  EXPECT_TRUE(db.remoteList().empty());
  EXPECT_EQ(db.RecvMsg(1, "{}", kRequest)->opt_type, RecvResult::kHandle);  // a new exchange
  EXPECT_TRUE(sent.empty());  // remote transactions are never resent by the tick
}

TEST_F(TransactionFixture, LocalRequestResendsSixTimesThenExpires) {
  const std::string request = "{\"msg\":\"update\",\"seq\":0}\n";
  db.recordSent(0, request, kRequest, nullptr);
  ASSERT_EQ(db.localList().size(), 1u);
  EXPECT_TRUE(sent.empty());  // the first send is the caller's

  std::vector<int32_t> counts;
  // Each tick sends the request twice until six resends are reached, hence 2, 4, 6 and then no
  // more. The entry still waits for an answer until the tenth tick, after which a late answer is a
  // stray.
  for (int tick = 1; tick <= 9; ++tick) {
    db.tick();
    counts.push_back(db.localList().front()->send_count);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 4, 6, 6, 6, 6, 6, 6, 6}));
  EXPECT_EQ(sent, std::vector<std::string>(6, request));
  db.tick();  // the tenth
  EXPECT_TRUE(db.localList().empty());

  auto late = db.RecvMsg(0, "{\"msg\":\"common_rsp\",\"seq\":0}", kResponse);
  EXPECT_EQ(late->opt_type, RecvResult::kStray);
  EXPECT_FALSE(late->transaction);
}

TEST_F(TransactionFixture, AnswerStopsResendsAndLaterCopiesAreDuplicates) {
  db.recordSent(3, "request", kRequest, nullptr);
  db.tick();
  auto answer = db.RecvMsg(3, "answer", kResponse);
  EXPECT_EQ(answer->opt_type, RecvResult::kHandle);
  ASSERT_TRUE(answer->transaction);
  EXPECT_EQ(answer->transaction->state, TransactionState::READY);
  ticks(3);
  EXPECT_EQ(sent.size(), 2u);  // only the first tick's resends
  // A repeated answer is recognised but does not restart the age: 3 + 6 ticks leave the entry in
  // place and the tenth since READY removes it.
  EXPECT_EQ(db.RecvMsg(3, "answer", kResponse)->opt_type, RecvResult::kDuplicate);
  ticks(6);  // READY for ten ticks in all
  EXPECT_EQ(db.localList().size(), 1u);
  db.tick();
  EXPECT_TRUE(db.localList().empty());
}

TEST_F(TransactionFixture, StrayResponsesAndUnknownNames) {
  auto stray = db.RecvMsg(42, "x", kResponse);
  EXPECT_EQ(stray->opt_type, RecvResult::kStray);
  // A message of unknown kind is passed on for handling but leaves no entry in either list.
  auto unknown = db.RecvMsg(42, "x", kUnknown);
  EXPECT_EQ(unknown->opt_type, RecvResult::kHandle);
  EXPECT_FALSE(unknown->transaction);
  EXPECT_TRUE(db.localList().empty());
  EXPECT_TRUE(db.remoteList().empty());

  // A response to one of the sender's own requests finds no local transaction.
  db.RecvMsg(5, "req", kRequest);
  EXPECT_EQ(db.RecvMsg(5, "rsp", kResponse)->opt_type, RecvResult::kStray);

  // A response with nothing to answer is not recorded.
  db.recordSent(9, "rsp", kResponse, nullptr);
  // A result without a transaction counts the same as no result at all.
  RecvResult empty;
  db.recordSent(9, "rsp", kResponse, &empty);
  EXPECT_TRUE(db.localList().empty());
}

// The result keeps its transaction alive, so a handler may still use it after the table has been
// cleared.
TEST_F(TransactionFixture, ResultOutlivesTheTable) {
  auto result = db.RecvMsg(1, "req", kRequest);
  db.clear();
  ASSERT_TRUE(result->transaction);
  EXPECT_EQ(result->transaction->seq, 1);
}

// Setting the current state again is no change: the age stays 4 and nothing is logged. A real
// change resets the age to 0 and logs both state names.
TEST(CommonTransaction, SetStateOnlyOnChange) {
  CommonTransaction transaction(8);
  transaction.setState(TransactionState::SEND_REQ_AND_WAIT_RSP);
  transaction.tick_count = 4;
  LogCapture capture;
  transaction.setState(TransactionState::SEND_REQ_AND_WAIT_RSP);
  EXPECT_EQ(transaction.tick_count, 4);
  EXPECT_TRUE(LogCapture::lines().empty());
  transaction.setState(TransactionState::READY);
  EXPECT_EQ(transaction.tick_count, 0);
  EXPECT_EQ(
      LogCapture::lines(),
      std::vector<std::string>{"Transaction type:local_req seq:8 state from SEND_REQ_AND_WAIT_RSP to READY"});
}

TEST(CommonTransaction, ResendWithoutCallbackDoesNothing) {
  CommonTransaction transaction(1);
  transaction.setState(TransactionState::SEND_REQ_AND_WAIT_RSP);
  transaction.resend();
  EXPECT_EQ(transaction.send_count, 0);
  EXPECT_FALSE(transaction.tick());
}

// Values outside the enums get a fallback text instead of a null pointer.
TEST(CommonTransaction, Names) {
  EXPECT_STREQ(transactionTypeName(TransactionType::remote_req), "remote_req");
  EXPECT_STREQ(transactionTypeName(static_cast<TransactionType>(7)), "unknow_msg");
  EXPECT_STREQ(transactionStateName(TransactionState::RECV_REQ_AND_WILL_SEND_RSP),
               "RECV_REQ_AND_WILL_SEND_RSP");
  EXPECT_STREQ(transactionStateName(static_cast<TransactionState>(9)), "unknow_msg");
}

}  // namespace
