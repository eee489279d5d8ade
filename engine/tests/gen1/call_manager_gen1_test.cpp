/*
 * Feeds a call registry channel responses, new calls and modify notices directly, then checks what
 * it asks of the call and what it logs. RecordingCall stands in for the sender's side and lists
 * the requests in order, while NoSessions makes every media set-up fail. The fixture wires
 * factory, ports and agent under the registry and captures the log, which shows the path taken
 * where no call is reached.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../transport/transport_test_support.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/media_session_factory.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast/call.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/channel_id_allocator.h"
#include "core/ovixcast/media_path_report.h"
#include "core/ovixcast/mp_agent.h"

namespace {

using transport_test::LogCapture;

// A first-generation call that records what the registry asks of it.
class RecordingCall : public cm::Call {
 public:
  explicit RecordingCall(CallID id, int clientType = 1) : id_(id), clientType_(clientType) {}
  const CallID* getCallId() const override { return &id_; }
  int getClientType() const override { return clientType_; }
  void setClientType(int type) override { clientType_ = type; }
  uint32_t getChannelId() const override { return channelId_; }
  void setChannelId(uint32_t id) override { channelId_ = id; }
  // Media descriptions are neither kept nor returned, so the tests see only those passed to
  // modify.
  MediaDesp* getMediaDesp() override { return nullptr; }
  void setMediaDesp(std::unique_ptr<MediaDesp>) override {}
  int accept(const MediaDesp*) override {
    actions.push_back("accept");
    return 0;
  }
  int reject(int reason) override {
    actions.push_back("reject " + std::to_string(reason));
    return 0;
  }
  int modify(const MediaDesp* media) override {
    actions.push_back("modify " + std::to_string(media->videoDesp.width));
    return 0;
  }
  int hangup() override {
    actions.push_back("hangup");
    return 0;
  }
  int requestIFrame() override {
    actions.push_back("iframe");
    return 0;
  }
  // Holds the requests in order, so comparing the whole vector also proves that nothing else was
  // asked.
  std::vector<std::string> actions;

 private:
  CallID id_;
  int clientType_;
  uint32_t channelId_ = 0;
};

class NoSessions : public MediaSessionFactory {
 public:
  // With no session to be had, a new call cannot be set up and is answered with -14.
  BaseMediaSession* create(int32_t, BaseMediaSessionListener*, JNIPlayerChannel*) override { return nullptr; }
};

class Gen1CallManagerTest : public ::testing::Test {
 protected:
  Gen1CallManagerTest()
      : agent_(
            &factory_, ports_, [] { return 0; }, platform::systemTickSource()),
        registry_(&agent_, &ids_) {}
  void SetUp() override { log_ = &LogCapture::start(); }
  // The sink hangs on the process-wide logger, so it has to be taken off before the next test.
  void TearDown() override { Logger::instance().setTraceSink(nullptr); }

  // Puts the channel ID in the first four body bytes. bodyLength is only what the header claims;
  // the body array keeps its full size, so a short notice can be imitated without a short buffer.
  static MediaPathReport report(int32_t code, uint32_t bodyLength, uint32_t channelId = 0) {
    MediaPathReport r{};
    r.header.result = code;
    r.header.bodyLength = bodyLength;
    std::memcpy(r.body, &channelId, sizeof(channelId));
    return r;
  }

  // Order matters: agent_ holds on to factory_ and ports_, and registry_ to agent_ and ids_, so
  // each is built after, and destroyed before, what it uses.
  NoSessions factory_;
  OvixCastPortManager ports_;
  ChannelIdAllocator ids_;
  MPAgent agent_;
  cm::CallManager registry_;
  LogCapture* log_ = nullptr;
};

struct SetupCase {
  int32_t code;
  std::string action;
  const char* endLine;  // null: the call is not ended
};

TEST_F(Gen1CallManagerTest, SetupAnswersAreMappedToTheSender) {
  // Only 0, -7 and 4 get an answer of their own; the other codes here become -14. The log keeps
  // the incoming code, so 4 is sent as -15 but logged as 4, while an incoming -15 is sent as -14.
  const SetupCase cases[] = {
      {0, "accept", nullptr},
      {-7, "reject -7", "end for reason: -7."},
      {4, "reject -15", "end for reason: 4."},
      {1, "reject -14", "end for reason: 1."},
      {3, "reject -14", "end for reason: 3."},
      {-14, "reject -14", "end for reason: -14."},
      {-15, "reject -14", "end for reason: -15."},
  };
  uint32_t callNo = 0;
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.code);
    auto call = std::make_shared<RecordingCall>(CallID{100, ++callNo});
    const MediaPathReport r = report(c.code, MediaPathReport::kBodySize);
    // The log grows across the cases, so each one is judged by the difference.
    const size_t endsBefore = log_->containing("end for reason").size();
    registry_.onSetupChannelResp(&r, call);
    EXPECT_EQ(call->actions, std::vector<std::string>{c.action});
    const auto ends = log_->containing("end for reason");
    if (c.endLine) {
      ASSERT_EQ(ends.size(), endsBefore + 1);
      EXPECT_NE(ends.back().find(c.endLine), std::string::npos) << ends.back();
    } else {
      EXPECT_EQ(ends.size(), endsBefore);
    }
  }
  EXPECT_EQ(registry_.gen1CallCount(), 0u);
}

TEST_F(Gen1CallManagerTest, RefusedNewCallsStillConsumeTheirChannelIds) {
  // expected serves as call number and channel ID. The first refused call uses up ID 1, so the
  // second gets 2 and not 1 again.
  for (uint32_t expected : {1u, 2u}) {
    auto call = std::make_shared<RecordingCall>(CallID{100, expected});
    MediaDesp media{};
    UserInfo user{};
    // Copying or logging this field must stop at its width, as no terminator will end it.
    std::memset(user.ueHostInfo, 'n', sizeof(user.ueHostInfo));  // no NUL inside the field
    registry_.onNewCall(call, &media, &user);
    EXPECT_EQ(call->getChannelId(), expected);
    // No media session takes a first-generation set-up: the sender hears -14.
    EXPECT_EQ(call->actions, std::vector<std::string>{"reject -14"});
  }
  EXPECT_EQ(registry_.gen1CallCount(), 0u);
  EXPECT_EQ(log_->containing("setupChannel failed channel ID:2").size(), 1u);
}

TEST_F(Gen1CallManagerTest, OpenTimeoutRejectsAndEndsTheCall) {
  auto call = std::make_shared<RecordingCall>(CallID{100, 1});
  MediaPathReport r = report(-7, 4);
  registry_.onOpenChannelResp(&r, call);
  EXPECT_EQ(call->actions, std::vector<std::string>{"reject -7"});
  // The sender hears the real code, -7, but the end is logged as -14, unlike the set-up path,
  // which logs -7.
  EXPECT_EQ(log_->containing("end for reason: -14.").size(), 1u);
  // A success arriving after the refusal must not add an accept to the actions.
  r = report(0, 4);
  registry_.onOpenChannelResp(&r, call);
  EXPECT_EQ(call->actions.size(), 1u);
}

TEST_F(Gen1CallManagerTest, ModifyNoticeNeedsAWholeDescription) {
  struct Case {
    uint32_t bodyLength;
    uint32_t mediaType;
    const char* line;
  };
  // 1168 is the shortest length taken as a whole notice, and 1167 is one byte less. The body is
  // filled the same way in each case, so only the claimed length causes the refusal.
  const Case cases[] = {
      {1167, 2, "onModifyChannel invalid msg!"},
      {1168, 2, "Channel 42 update (w,h):(1280,720)"},
      {1168, MediaDesp::kTypeUrl, "Channel 42 update play pos:513"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MediaPathReport r = report(0, c.bodyLength, 42);
    MediaDesp media{};
    media.type = c.mediaType;
    media.videoDesp.width = 1280;
    media.videoDesp.height = 720;
    // 513 is 0x0201; with its bytes swapped it would read as 258, so a wrong byte order shows in
    // the log line.
    const uint16_t pos = 513;
    std::memcpy(media.extData + MediaDesp::kPosOffset, &pos, sizeof(pos));
    std::memcpy(r.body + MediaPathReport::kModifyMediaOffset, &media, sizeof(media));
    registry_.onModifyChannel(&r);
    EXPECT_EQ(log_->containing(c.line).size(), 1u);
  }
  // Only the two whole notices looked for a call.
  EXPECT_EQ(log_->containing("can't find callleg when get onModifyChannel notify!").size(), 2u);
}

TEST_F(Gen1CallManagerTest, FirstGenerationChannelIdsAreTheSinksOwn) {
  // Pins both ends of the range: 1 and 1000000 are inside, 0 and 1000001 are outside.
  const std::pair<uint32_t, bool> cases[] = {
      {0, false}, {1, true}, {1000000, true}, {1000001, false}, {5000000, false}};
  for (const auto& c : cases) EXPECT_EQ(registry_.isMine(c.first), c.second) << c.first;
}

}  // namespace
