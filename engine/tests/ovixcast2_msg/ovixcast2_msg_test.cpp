/*
 * Checks the JSON text form of the cast messages in both directions, and the sorting of message
 * names into kinds. Encode tests compare whole texts or single keys. Decode tests mostly run
 * tables through runDecodeTable, which states a result as the changes an input makes to a fresh
 * message's encoding, together with the log lines it must cause. The log capture and the log level
 * are shared by the whole program, so tests that expect exact lines clear the capture first, and
 * several narrow the level around the decode.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ovixcast2/ovixcast2_messages.h"
#include "log_capture.h"

namespace {

using Factory = std::function<std::unique_ptr<OvixCast2Msg>()>;

// Gives each message class the same signature, so that make<M> can be stored in a Factory. M needs
// a default constructor and must derive from OvixCast2Msg.
template <class M>
std::unique_ptr<OvixCast2Msg> make() {
  return std::make_unique<M>();
}

// The text starts empty, so the result holds this one message whether encode appends or assigns.
std::string encodeOf(const OvixCast2Msg& message) {
  std::string text;
  message.encode(text);
  return text;
}

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
// After a failed parse the test therefore goes on with whatever root holds, and the failure
// message shows the text.
Json::Value parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root)) << text;
  return root;
}

// What a fresh message encodes to once `overlay` is laid over it; a null member
// of the overlay removes that key.
std::string withDefaults(const Factory& factory, const char* overlay) {
  // Starting from the message's own encoding lets a case name just the keys that its input
  // changes; all defaults come from the class itself.
  Json::Value base = parsed(encodeOf(*factory()));
  Json::Value changes = parsed(overlay);
  // The merge is one level deep. An object or array in the overlay replaces the base value whole,
  // so a case has to spell out nested fields completely, zeros included.
  for (const std::string& name : changes.getMemberNames()) {
    if (changes[name].isNull()) {
      base.removeMember(name);
    } else {
      base[name] = changes[name];
    }
  }
  // FastWriter puts members in alphabetical order and ends the text with a newline, the same form
  // that encode produces, so the two can be compared as plain strings.
  return Json::FastWriter().write(base);
}

// The arguments of init are framerate, maximum framerate, bitrate, codec, width and height. Five
// of the six are swapped easily without a compile error, and kSampleMediaJson shows where each
// value must end up.
VideoMediaInfo sampleMedia() {
  VideoMediaInfo media;
  media.init(25, 30, 512, 1, 640, 480);
  return media;
}

// The encoding of sampleMedia with its keys in alphabetical order, so it can be spliced into a
// larger expected text unchanged. A change to one of the two needs the same change in the other.
const char kSampleMediaJson[] =
    R"({"bitrate":512,"codec":1,"framerate":25,"max_framerate":30,"resolution":{"height":480,"width":640}})";

// One row of a decode table. The factory is called twice per row: once for the untouched message
// that supplies the defaults and once for the message that decodes the input.
struct DecodeCase {
  const char* label;
  Factory factory;
  const char* input;
  const char* expected;            // overlay over the fresh message's encoding
  // Compared whole and in order, so an empty list demands that the decode logs nothing at these
  // levels.
  std::vector<std::string> lines;  // ERROR and WARN lines of the decode
};

// Decodes each input into a fresh message and compares both the log lines and the encoding
// afterwards. Since a failed decode keeps the fields it had already read, the encoding also shows
// how far it got.
void runDecodeTable(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string expected = withDefaults(c.factory, c.expected);
    auto message = c.factory();
    Json::Value root = parsed(c.input);
    {
      LogCapture capture;
      // Must follow the construction of the capture, which sets LOG_DETAIL. At LOG_WARN the lines
      // of a successful decode, such as "OvixCast2Login decode ok", stay out of the comparison.
      Logger::instance().setLogLevel(LOG_WARN);
      message->decode(root);
      // The level belongs to the shared logger and outlives the capture, so it is put back by
      // hand.
      Logger::instance().setLogLevel(LOG_DETAIL);
      EXPECT_EQ(LogCapture::lines(), c.lines);
    }
    // Encoding the message again covers the keys that kept their defaults as well as those that
    // were read, so a field changed by mistake fails the row too.
    EXPECT_EQ(encodeOf(*message), expected);
  }
}

TEST(OvixCast2MsgEncode, NamesGoOutAsUtf8Bytes) {
  // The umlauts take two bytes each and the last two characters three each, so both lengths of
  // multi-byte character pass through the encoder.
  const std::string name = "Wohnzimmer-Bildschirm-\xC3\xA4\xC3\xB6\xC3\xBC-\xE5\xAE\xA2\xE5\x8E\x85";
  OvixCast2Setup setup;
  setup.name = name;
  const std::string text = encodeOf(setup);
  EXPECT_NE(text.find("\"name\":\"" + name + "\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// Whole texts pin the key names, their order, the form of the numbers and the final newline at
// once. The spelling of a key, tokon included, is part of what the other side reads, so renaming
// one or adding a key that is written by default breaks a case here.
TEST(OvixCast2MsgEncode, GoldenTexts) {
  OvixCast2LoginRsp loginRsp("3f2a-token", 0, 3);
  loginRsp.version = 2;
  loginRsp.ft = 1;
  VideoMediaInfo media = sampleMedia();
  OvixCast2Heartbeat answer("ABC", 7, 11);
  // heart_beat is the name of both the request and its answer, and a fresh message is a request.
  // The kind has to be set by hand to get the answer, whose text carries error.
  answer.kind = OvixCast2Msg::kResponse;
  struct Case {
    const char* label;
    std::string text;
    std::string golden;
  } cases[] = {
      {"default common_rsp", encodeOf(OvixCast2CommonRsp()),
       "{\"error\":0,\"msg\":\"common_rsp\",\"seq\":0,\"tokon\":\"\"}\n"},
      {"login_rsp", encodeOf(loginRsp),
       "{\"error\":0,\"ft\":1,\"msg\":\"login_rsp\",\"seq\":3,\"tokon\":\"3f2a-token\",\"version\":2}\n"},
      {"setup_rsp accepting with a format",
       encodeOf(OvixCast2SetupRsp("H", 0, "", 20000, 20002, 20004, 5, 1000001, &media)),
       std::string(
           "{\"a_tran_ft\":0,\"aport\":20002,\"error\":0,\"ip\":\"\",\"mport\":20004,\"msg\":\"setup_rsp\","
           "\"seq\":5,\"session\":1000001,\"tokon\":\"H\",\"v_media\":") +
           kSampleMediaJson + ",\"v_tran_ft\":0,\"vport\":20000}\n"},
      {"setup_rsp refusing", encodeOf(OvixCast2SetupRsp("H", -16, "", 0, 0, 0, 2, -1)),
       "{\"a_tran_ft\":0,\"aport\":0,\"error\":-16,\"ip\":\"\",\"mport\":0,\"msg\":\"setup_rsp\",\"seq\":2,"
       "\"session\":-1,\"tokon\":\"H\",\"v_tran_ft\":0,\"vport\":0}\n"},
      {"heart_beat answer", encodeOf(answer),
       "{\"error\":0,\"msg\":\"heart_beat\",\"seq\":11,\"session\":7,\"tokon\":\"ABC\"}\n"},
      {"media_status", encodeOf(OvixCast2MediaStatus("T", 4, 9, 65535, 3)),
       "{\"audio_loserate\":65535,\"msg\":\"media_status\",\"seq\":4,\"session\":9,\"tokon\":\"T\","
       "\"video_loserate\":3}\n"},
      {"update", encodeOf(OvixCast2Update("T", 5, 0, 2, 0)),
       "{\"ctrl\":2,\"msg\":\"update\",\"seq\":0,\"session\":5,\"tokon\":\"T\",\"value\":0}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.golden) << c.label;
}

// A fresh setup leaves out mport, ext_ft and v_media, and each appears once it is set.
// video_codecs is different: it is written even when the list is empty.
TEST(OvixCast2MsgEncode, KeysThatAreLeftOut) {
  OvixCast2Setup setup;
  Json::Value plain = parsed(encodeOf(setup));
  EXPECT_FALSE(plain.isMember("mport"));
  EXPECT_FALSE(plain.isMember("ext_ft"));
  EXPECT_FALSE(plain.isMember("v_media"));
  // Searches the raw text because a size check on the parsed value could not tell [] from null;
  // jsoncpp reports size 0 for both.
  EXPECT_NE(encodeOf(setup).find("\"video_codecs\":[]"), std::string::npos);

  setup.mport = 1;
  setup.ext_ft = 4;
  // setVideoMedia fills the single format and addVideoCodec adds to the list. The two are separate
  // fields, and an encoded setup can carry both.
  setup.setVideoMedia(sampleMedia());
  setup.addVideoCodec(sampleMedia());
  Json::Value full = parsed(encodeOf(setup));
  EXPECT_EQ(full["mport"].asInt(), 1);
  EXPECT_EQ(full["ext_ft"].asInt(), 4);
  EXPECT_TRUE(full["v_media"].isObject());
  EXPECT_EQ(full["video_codecs"].size(), 1u);

  // Without a sender id the key is absent rather than empty; the second call shows it once an id
  // is given.
  EXPECT_FALSE(parsed(encodeOf(OvixCast2Login("user", "pw", 1))).isMember("sender_id"));
  EXPECT_EQ(parsed(encodeOf(OvixCast2Login("user", "pw", 1, "s-1")))["sender_id"].asString(), "s-1");
  EXPECT_FALSE(parsed(encodeOf(OvixCast2SetupRsp())).isMember("v_media"));
}

// A missing format does not stop the encoding. The message still goes out without v_media, and one
// warning tells of it. The first case passes a null format, the second never receives one.
TEST(OvixCast2MsgEncode, MediaUpdatesWithoutFormatWarnAndOmitIt) {
  struct Case {
    std::unique_ptr<OvixCast2Msg> message;
    const char* warning;
  };
  Case cases[2];
  cases[0] = {std::make_unique<OvixCast2UpdateMedia>("T", 1, 2, nullptr),
              "OvixCast2UpdateMedia encode with invalid videoMediaInfo"};
  cases[1] = {std::make_unique<OvixCast2UpdateMediaRsp>(),
              "OvixCast2UpdateMediaRsp encode with invalid videoMediaInfo"};
  for (const Case& c : cases) {
    // A new capture per case clears the line of the case before, so each comparison sees its own
    // warning alone.
    LogCapture capture;
    std::string text = encodeOf(*c.message);
    EXPECT_FALSE(parsed(text).isMember("v_media")) << text;
    EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{c.warning});
  }
}

// Encodes a filled message of each class, decodes the text into a fresh message and encodes that
// again. Equal texts show that each written key is also read back into the right field; setup_rsp
// is the one exception, handled in the loop. Most fields get values other than their defaults,
// since a key that decode ignores would go unnoticed if it held the default.
TEST(OvixCast2MsgEncode, AllThirteenRoundTrip) {
  VideoMediaInfo media = sampleMedia();
  std::vector<std::unique_ptr<OvixCast2Msg>> sent;
  auto login = std::make_unique<OvixCast2Login>("user", "pw", 3, "sender-9");
  login->ft = 1;
  sent.push_back(std::move(login));
  auto loginRsp = std::make_unique<OvixCast2LoginRsp>("token", -1, 4);
  loginRsp->version = 2;
  sent.push_back(std::move(loginRsp));
  // The quotes in the name, and the JSON text stored in extinfo further down, must survive
  // escaping in both directions.
  auto setup = std::make_unique<OvixCast2Setup>("T", "Pad \"x\"", "1234", 30000, 30002, 30004, 5, 5, 1, 2, 3);
  setup->hb_interval = 5;
  setup->hb_attemps = 4;
  setup->mac = "aa:bb";
  setup->extinfo = "{\"device_id\":\"d\"}";
  setup->v_tran_ft = 1;
  setup->a_tran_ft = 2;
  setup->cast_type = 2;
  setup->ext_ft = 8;
  setup->addVideoCodec(media);
  // Decode keeps v_media only beside a video_codecs array. Without the addVideoCodec call above,
  // the written array would still be there but empty, which keeps it as well; with a missing array
  // the format would be turned into list entries.
  setup->setVideoMedia(media);  // kept: the list is given
  sent.push_back(std::move(setup));
  auto setupRsp = std::make_unique<OvixCast2SetupRsp>("T", 0, "", 1, 2, 3, 6, 7, &media);
  setupRsp->v_tran_ft = 1;
  sent.push_back(std::move(setupRsp));
  sent.push_back(std::make_unique<OvixCast2Hangup>("T", 7, 8));
  sent.push_back(std::make_unique<OvixCast2HangupRsp>("T", 7, 8, -8));
  sent.push_back(std::make_unique<OvixCast2Update>("T", 7, 9, 5, 1));
  sent.push_back(std::make_unique<OvixCast2CommonRsp>("T", -8, 9));
  sent.push_back(std::make_unique<OvixCast2Notify>("T", 7, 10, 3));
  // The error is set on a beat that is still a request, so the text must carry it for this kind
  // too.
  auto heartbeat = std::make_unique<OvixCast2Heartbeat>("T", 7, 11);
  heartbeat->error = -19;
  sent.push_back(std::move(heartbeat));
  sent.push_back(std::make_unique<OvixCast2UpdateMedia>("T", 7, 12, &media));
  sent.push_back(std::make_unique<OvixCast2UpdateMediaRsp>("T", 12, 7, 7, media));
  sent.push_back(std::make_unique<OvixCast2MediaStatus>("T", 13, 7, 12, 40000));

  // Entry i here must be the class of entry i in sent, because the loop walks both lists by one
  // index. A new message class has to go to the same place in both.
  const Factory factories[] = {
      make<OvixCast2Login>,      make<OvixCast2LoginRsp>,    make<OvixCast2Setup>,
      make<OvixCast2SetupRsp>,   make<OvixCast2Hangup>,      make<OvixCast2HangupRsp>,
      make<OvixCast2Update>,     make<OvixCast2CommonRsp>,   make<OvixCast2Notify>,
      make<OvixCast2Heartbeat>,  make<OvixCast2UpdateMedia>, make<OvixCast2UpdateMediaRsp>,
      make<OvixCast2MediaStatus>};
  // Must stop the test on a mismatch, since the loop would otherwise index past the end of
  // factories.
  ASSERT_EQ(sent.size(), std::size(factories));
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string text = encodeOf(*sent[i]);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.back(), '\n');
    // The first newline is also the last character, so one message is exactly one line; line
    // breaks inside values would have to be escaped.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    auto received = factories[i]();
    // Name and kind come from the class and already match before anything is decoded.
    EXPECT_EQ(received->msg, sent[i]->msg);
    EXPECT_EQ(received->kind, sent[i]->kind);
    const Json::Value root = parsed(text);
    EXPECT_EQ(root["msg"].asString(), sent[i]->msg);
    LogCapture capture;
    Logger::instance().setLogLevel(LOG_WARN);
    received->decode(root);
    Logger::instance().setLogLevel(LOG_DETAIL);
    EXPECT_TRUE(LogCapture::lines().empty());
    if (sent[i]->msg == "setup_rsp") {
      // "v_media" of a setup answer is written, never read.
      Json::Value withoutMedia = root;
      withoutMedia.removeMember("v_media");
      // The received answer holds no format, so its encoding equals the sent text without that one
      // key.
      EXPECT_EQ(encodeOf(*received), Json::FastWriter().write(withoutMedia));
    } else {
      EXPECT_EQ(encodeOf(*received), text);
    }
  }
}

// Decode reads the keys in a fixed order and stops at the first required one that is missing or
// unusable. What was read before stays, what follows keeps its default. In a login, ft comes
// before user, and user and pass before seq, so the input without user keeps ft 2 but loses its
// pass, seq and sender_id.
TEST(OvixCast2MsgDecode, LoginFamily) {
  // Values are converted where that is possible: the number 42 and true become texts, and reals
  // lose their fraction towards zero, so 2.9 gives 2 and -2.7 gives -2. Null, arrays and objects
  // count as missing, and so do the text "5" for a number and 3000000000, which is above the int32
  // limit of 2147483647. An optional key with a wrong type is passed over without a log line.
  runDecodeTable({
      {"login complete",
       make<OvixCast2Login>,
       R"({"msg":"login","seq":7,"ft":1,"user":"u","pass":"p","sender_id":"s1"})",
       R"({"seq":7,"ft":1,"user":"u","pass":"p","sender_id":"s1"})",
       {}},
      {"login without ft and sender_id",
       make<OvixCast2Login>,
       R"({"seq":3,"user":"u","pass":"p"})",
       R"({"seq":3,"user":"u","pass":"p"})",
       {}},
      {"login without user keeps ft only",
       make<OvixCast2Login>,
       R"({"ft":2,"pass":"p","seq":9,"sender_id":"s"})",
       R"({"ft":2})",
       {"OvixCast2Login decode  failed,no user para"}},
      {"login with null user",
       make<OvixCast2Login>,
       R"({"user":null,"pass":"p","seq":9})",
       "{}",
       {"OvixCast2Login decode  failed,no user para"}},
      {"login with an array as user",
       make<OvixCast2Login>,
       R"({"user":["u"],"pass":"p","seq":9})",
       "{}",
       {"OvixCast2Login decode  failed,no user para"}},
      {"login with a text seq",
       make<OvixCast2Login>,
       R"({"user":"u","pass":"p","seq":"5"})",
       R"({"user":"u","pass":"p"})",
       {"OvixCast2Login decode  failed,no seq para"}},
      {"login with seq out of int32 range",
       make<OvixCast2Login>,
       R"({"user":"u","pass":"p","seq":3000000000})",
       R"({"user":"u","pass":"p"})",
       {"OvixCast2Login decode  failed,no seq para"}},
      {"login with a wrongly typed optional key",
       make<OvixCast2Login>,
       R"({"ft":{"a":1},"user":"u","pass":"p","seq":1,"sender_id":[]})",
       R"({"user":"u","pass":"p","seq":1})",
       {}},
      {"login converts numbers, reals and booleans",
       make<OvixCast2Login>,
       R"({"ft":2.9,"user":42,"pass":true,"seq":-2.7})",
       R"({"ft":2,"user":"42","pass":"true","seq":-2})",
       {}},
      {"login_rsp complete",
       make<OvixCast2LoginRsp>,
       R"({"ft":1,"tokon":"T","error":0,"seq":4,"version":2})",
       R"({"ft":1,"tokon":"T","error":0,"seq":4,"version":2})",
       {}},
      {"login_rsp without tokon",
       make<OvixCast2LoginRsp>,
       R"({"ft":1,"error":0,"seq":4})",
       R"({"ft":1})",
       {"OvixCast2LoginRsp decode  failed,no session para"}},
      {"login_rsp without error",
       make<OvixCast2LoginRsp>,
       R"({"tokon":"T","seq":4})",
       R"({"tokon":"T"})",
       {"OvixCast2LoginRsp decode  failed,no error para"}},
      {"login_rsp without seq",
       make<OvixCast2LoginRsp>,
       R"({"tokon":"T","error":-1,"version":2})",
       R"({"tokon":"T","error":-1})",
       {"OvixCast2LoginRsp decode  failed,no seq para"}},
  });
}

// The rows show the reading order of a setup: tokon, name, pin and seq, then the ports, then
// device_type and after it the optional keys. Without device_type the ports are kept, while the
// vtran_type and mac of the same input are not. An empty pin counts as present; only a missing one
// stops the decode.
TEST(OvixCast2MsgDecode, SetupFamily) {
  // A missing mport is treated in two ways. In a setup it passes without a line, as the row with
  // the wrongly typed v_media shows. In a setup_rsp it is logged, yet error, session and v_tran_ft
  // are still read, unlike after the other missing keys, which end the decode.
  runDecodeTable({
      {"setup complete",
       make<OvixCast2Setup>,
       R"({"tokon":"T","name":"N","pin":"1","seq":3,"vport":10,"aport":12,"mport":14,"device_type":5,
           "vtran_type":1,"atran_type":2,"hb_interval":5,"hb_attemps":4,"player_mode":1,"mac":"m","extinfo":"e",
           "v_tran_ft":1,"a_tran_ft":1,"cast_type":2,"ext_ft":3,
           "video_codecs":[{"codec":2,"framerate":30,"max_framerate":60,"bitrate":9,
                            "resolution":{"width":1920,"height":1080}}]})",
       R"({"tokon":"T","name":"N","pin":"1","seq":3,"vport":10,"aport":12,"mport":14,"device_type":5,
           "vtran_type":1,"atran_type":2,"hb_interval":5,"hb_attemps":4,"player_mode":1,"mac":"m","extinfo":"e",
           "v_tran_ft":1,"a_tran_ft":1,"cast_type":2,"ext_ft":3,
           "video_codecs":[{"codec":2,"framerate":30,"max_framerate":60,"bitrate":9,
                            "resolution":{"width":1920,"height":1080}}]})",
       {}},
      {"setup without device_type",
       make<OvixCast2Setup>,
       R"({"tokon":"T","name":"N","pin":"1","seq":3,"vport":10,"aport":12,"mport":14,"vtran_type":1,"mac":"m"})",
       R"({"tokon":"T","name":"N","pin":"1","seq":3,"vport":10,"aport":12,"mport":14})",
       {"OvixCast2Setup decode  failed,no device_type para"}},
      {"setup without pin stops after name",
       make<OvixCast2Setup>,
       R"({"tokon":"T","name":"N","seq":3,"vport":10,"aport":12,"device_type":5})",
       R"({"tokon":"T","name":"N"})",
       {"OvixCast2Setup decode  failed,no pin para"}},
      {"setup with a text vport",
       make<OvixCast2Setup>,
       R"({"tokon":"T","name":"N","pin":"","seq":3,"vport":"10","aport":12,"device_type":5})",
       R"({"tokon":"T","name":"N","pin":"","seq":3})",
       {"OvixCast2Setup decode  failed,no vport para"}},
      {"setup with a wrongly typed v_media has none",
       make<OvixCast2Setup>,
       R"({"tokon":"T","name":"N","pin":"","seq":3,"vport":1,"aport":2,"device_type":5,"v_media":7})",
       R"({"tokon":"T","name":"N","pin":"","seq":3,"vport":1,"aport":2,"device_type":5})",
       {}},
      {"setup_rsp without mport warns and goes on",
       make<OvixCast2SetupRsp>,
       R"({"tokon":"T","ip":"","seq":1,"vport":2,"aport":3,"error":-14,"session":9,"v_tran_ft":1,
           "v_media":{"codec":1}})",
       R"({"tokon":"T","ip":"","seq":1,"vport":2,"aport":3,"error":-14,"session":9,"v_tran_ft":1})",
       {"OvixCast2SetupRsp decode  failed,no mport para"}},
      {"setup_rsp without session",
       make<OvixCast2SetupRsp>,
       R"({"tokon":"T","ip":"","seq":1,"vport":2,"aport":3,"mport":4,"error":0})",
       R"({"tokon":"T","ip":"","seq":1,"vport":2,"aport":3,"mport":4})",
       {"OvixCast2SetupRsp decode  failed,no session para"}},
      {"setup_rsp without ip",
       make<OvixCast2SetupRsp>,
       R"({"tokon":"T","seq":1})",
       R"({"tokon":"T"})",
       {"OvixCast2SetupRsp decode  failed,no ip para"}},
  });
}

// These messages share a beginning: tokon is read first, then seq, then session. Without tokon
// nothing is taken, not even a seq that is present, while a missing session still leaves tokon and
// seq in place.
TEST(OvixCast2MsgDecode, CallControlFamily) {
  // The fields special to a message come after session, so a hangup_rsp without session loses its
  // error -8 and a notify its status 2. heart_beat is the exception: its error is optional and
  // read before everything else, so -19 survives even when seq or session is not reached. In an
  // update an unusable ctrl also hides the value 1 behind it.
  runDecodeTable({
      {"hangup complete",
       make<OvixCast2Hangup>,
       R"({"tokon":"H","seq":2,"session":5})",
       R"({"tokon":"H","seq":2,"session":5})",
       {}},
      {"hangup without session",
       make<OvixCast2Hangup>,
       R"({"tokon":"H","seq":2})",
       R"({"tokon":"H","seq":2})",
       {"OvixCast2Hangup decode  failed,no session para"}},
      {"hangup without tokon",
       make<OvixCast2Hangup>,
       R"({"seq":2,"session":5})",
       "{}",
       {"OvixCast2Hangup decode  failed,no tokon para"}},
      {"hangup_rsp without error",
       make<OvixCast2HangupRsp>,
       R"({"tokon":"H","seq":2,"session":5})",
       R"({"tokon":"H","seq":2,"session":5})",
       {"OvixCast2HangupRsp decode  failed,no error para"}},
      {"hangup_rsp without session",
       make<OvixCast2HangupRsp>,
       R"({"tokon":"H","seq":2,"error":-8})",
       R"({"tokon":"H","seq":2})",
       {"OvixCast2HangupRsp decode  failed,no session para"}},
      {"update complete",
       make<OvixCast2Update>,
       R"({"tokon":"U","seq":1,"session":3,"ctrl":5,"value":1})",
       R"({"tokon":"U","seq":1,"session":3,"ctrl":5,"value":1})",
       {}},
      {"update with an object ctrl",
       make<OvixCast2Update>,
       R"({"tokon":"U","seq":1,"session":3,"ctrl":{},"value":1})",
       R"({"tokon":"U","seq":1,"session":3})",
       {"OvixCast2Update decode  failed,no ctrl para"}},
      {"update without value",
       make<OvixCast2Update>,
       R"({"tokon":"U","seq":1,"session":3,"ctrl":2})",
       R"({"tokon":"U","seq":1,"session":3,"ctrl":2})",
       {"OvixCast2Update decode  failed,no value para"}},
      {"update without session",
       make<OvixCast2Update>,
       R"({"tokon":"U","seq":1})",
       R"({"tokon":"U","seq":1})",
       {"OvixCast2Update decode  failed,no session para"}},
      {"common_rsp without tokon",
       make<OvixCast2CommonRsp>,
       R"({"seq":1,"error":0})",
       "{}",
       {"OvixCast2CommonRsp decode failed,no tokon para"}},
      {"common_rsp without error",
       make<OvixCast2CommonRsp>,
       R"({"tokon":"C","seq":1})",
       R"({"tokon":"C","seq":1})",
       {"OvixCast2CommonRsp decode  failed,no error para"}},
      {"notify without status",
       make<OvixCast2Notify>,
       R"({"tokon":"N","seq":1,"session":2})",
       R"({"tokon":"N","seq":1,"session":2})",
       {"OvixCast2Notify decode  failed,no status para"}},
      {"notify without session",
       make<OvixCast2Notify>,
       R"({"tokon":"N","seq":1,"status":2})",
       R"({"tokon":"N","seq":1})",
       {"OvixCast2Notify decode  failed,no session para"}},
      {"heart_beat without error is complete",
       make<OvixCast2Heartbeat>,
       R"({"tokon":"B","seq":4,"session":2})",
       R"({"tokon":"B","seq":4,"session":2})",
       {}},
      {"heart_beat without seq",
       make<OvixCast2Heartbeat>,
       R"({"error":-19,"tokon":"B","session":2})",
       R"({"error":-19,"tokon":"B"})",
       {"OvixCast2Heartbeat decode  failed,no seq para"}},
      {"heart_beat without tokon",
       make<OvixCast2Heartbeat>,
       R"({"seq":4,"session":2})",
       "{}",
       {"OvixCast2Heartbeat decode  failed,no session para"}},
  });
}

// The format is required in update_media and optional in update_media_rsp. Because it is read last
// in update_media, its absence is logged but tokon, seq and session are already filled.
// media_status needs only tokon and seq; without seq, the session 1 in the input is not reached.
TEST(OvixCast2MsgDecode, MediaFamily) {
  // A format with some keys missing is still accepted, and the missing ones become 0. The expected
  // overlay of the first row lists those zeros because withDefaults replaces v_media as a whole.
  runDecodeTable({
      {"update_media complete",
       make<OvixCast2UpdateMedia>,
       R"({"tokon":"M","seq":1,"session":2,"v_media":{"codec":2,"framerate":30}})",
       R"({"tokon":"M","seq":1,"session":2,"v_media":{"codec":2,"framerate":30,"max_framerate":0,"bitrate":0,
           "resolution":{"width":0,"height":0}}})",
       {}},
      {"update_media without v_media still holds the rest",
       make<OvixCast2UpdateMedia>,
       R"({"tokon":"M","seq":1,"session":2})",
       R"({"tokon":"M","seq":1,"session":2})",
       {"OvixCast2UpdateMedia decode  failed,no _videoMediaInfo para"}},
      {"update_media without tokon",
       make<OvixCast2UpdateMedia>,
       R"({"seq":1,"session":2})",
       "{}",
       {"OvixCast2UpdateMedia decode failed,no tokon para"}},
      {"update_media without session",
       make<OvixCast2UpdateMedia>,
       R"({"tokon":"M","seq":1})",
       R"({"tokon":"M","seq":1})",
       {"OvixCast2UpdateMedia decode failed,no session para"}},
      {"update_media_rsp without v_media is complete",
       make<OvixCast2UpdateMediaRsp>,
       R"({"tokon":"R","seq":1,"session":2,"error_code":7})",
       R"({"tokon":"R","seq":1,"session":2,"error_code":7})",
       {}},
      {"update_media_rsp without error_code",
       make<OvixCast2UpdateMediaRsp>,
       R"({"tokon":"R","seq":1,"session":2})",
       R"({"tokon":"R","seq":1,"session":2})",
       {"OvixCast2UpdateMediaRsp decode  failed,no error_code para"}},
      {"media_status with only tokon and seq",
       make<OvixCast2MediaStatus>,
       R"({"tokon":"S","seq":6})",
       R"({"tokon":"S","seq":6})",
       {}},
      {"media_status without seq",
       make<OvixCast2MediaStatus>,
       R"({"tokon":"S","session":1})",
       R"({"tokon":"S"})",
       {"OvixCast2MediaStatus decode  failed,no seq para"}},
      {"media_status without tokon",
       make<OvixCast2MediaStatus>,
       R"({"seq":6})",
       "{}",
       {"OvixCast2MediaStatus decode failed,no tokon para"}},
  });
}

// The required keys of a setup, for the format tests below.
std::string setupWith(const std::string& formats) {
  // The closing brace is added here, so formats is a bare run of members without braces or a
  // leading comma. An empty string gives a setup without format keys.
  return R"({"tokon":"T","name":"N","pin":"","seq":1,"vport":1,"aport":2,"device_type":5)" +
         (formats.empty() ? std::string() : "," + formats) + "}";
}

// When no video_codecs array is given, the codec of v_media is read as a set of bits. Bits 1 and 2
// each give one list entry that copies the other format values, and v_media itself is then
// dropped. A codec of 3 is 1 + 2 and gives two entries, codec 1 first; 0 and 4 contain neither bit
// and give an empty list.
TEST(OvixCast2SetupFormats, CodecBitsBecomeTheOfferedList) {
  struct Case {
    int bits;
    std::vector<int> codecs;
  } cases[] = {{1, {1}}, {2, {2}}, {3, {1, 2}}, {0, {}}, {4, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    OvixCast2Setup setup;
    setup.decode(parsed(setupWith(R"("v_media":{"codec":)" + std::to_string(c.bits) +
                                  R"(,"framerate":25,"max_framerate":30,"bitrate":512,
                                     "resolution":{"width":640,"height":480}})")));
    EXPECT_EQ(setup.v_media, nullptr);
    // Ends the test on a wrong count, since the loop below indexes the list by the expected number
    // of entries.
    ASSERT_EQ(setup.video_codecs.size(), c.codecs.size());
    for (size_t i = 0; i < c.codecs.size(); ++i) {
      VideoMediaInfo expected = sampleMedia();
      // The codec is the one value that may differ from the format that was sent.
      expected.codec = c.codecs[i];
      const VideoMediaInfo& got = *setup.video_codecs[i];
      EXPECT_EQ(
          std::vector<int>({got.framerate, got.max_framerate, got.width, got.height, got.codec, got.bitrate}),
          std::vector<int>({expected.framerate, expected.max_framerate, expected.width, expected.height,
                            expected.codec, expected.bitrate}));
    }
  }
}

// What counts is whether video_codecs is an array, not whether it has entries. An empty array
// leaves v_media as sent, even with codec 3. An object or a number is treated like a missing key,
// so v_media is turned into list entries by its codec bits; the one entry then has width 0,
// because that v_media has no resolution.
TEST(OvixCast2SetupFormats, ListShapes) {
  struct Case {
    const char* label;
    std::string formats;
    // False covers both a setup that had no v_media and one whose v_media was turned into list
    // entries.
    bool keepsMedia;
    std::vector<int> widths;  // of the list entries
  } cases[] = {
      {"empty array keeps v_media", R"("v_media":{"codec":3},"video_codecs":[])", true, {}},
      {"object video_codecs counts as none",
       R"("v_media":{"codec":1},"video_codecs":{"codec":1})",
       false,
       {0}},
      {"number video_codecs counts as none", R"("v_media":{"codec":2},"video_codecs":5)", false, {0}},
      {"neither key", "", false, {}},
      {"null element is a cleared record",
       R"("video_codecs":[null,{"resolution":{"width":8,"height":6}}])",
       false,
       {0, 8}},
      {"element without resolution", R"("video_codecs":[{"codec":1,"framerate":30}])", false, {0}},
      {"wrongly typed element is a cleared record", R"("video_codecs":["h264"])", false, {0}},
      {"wrongly typed resolution reads as none", R"("video_codecs":[{"resolution":[640,480]}])", false, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OvixCast2Setup setup;
    setup.decode(parsed(setupWith(c.formats)));
    EXPECT_EQ(setup.v_media != nullptr, c.keepsMedia);
    std::vector<int> widths;
    for (const auto& media : setup.video_codecs) widths.push_back(media->width);
    // Comparing the widths checks number and order together: a null element followed by one of 8
    // by 6 must give 0 and 8, so bad elements keep their place in the list.
    EXPECT_EQ(widths, c.widths);
  }
}

// ListShapes looks at widths alone. Here all six values of the record made from a null element are
// checked, so none may be left unset.
TEST(OvixCast2SetupFormats, NullElementGivesAnAllZeroRecord) {
  OvixCast2Setup setup;
  setup.decode(parsed(setupWith(R"("video_codecs":[null])")));
  ASSERT_EQ(setup.video_codecs.size(), 1u);
  const VideoMediaInfo& media = *setup.video_codecs[0];
  EXPECT_EQ(std::vector<int>({media.framerate, media.max_framerate, media.width, media.height, media.codec,
                              media.bitrate}),
            std::vector<int>(6, 0));
}

// A message can be decoded into after it already holds a format. Text without a format must then
// clear the old one, or the message would pair new ids with a format that was never sent with
// them.
TEST(OvixCast2MsgDecode, AbsentFormatReleasesAHeldOne) {
  VideoMediaInfo media = sampleMedia();
  OvixCast2UpdateMedia update("M", 1, 2, &media);
  update.decode(parsed(R"({"tokon":"M","seq":1,"session":2})"));
  EXPECT_EQ(update.v_media, nullptr);

  OvixCast2UpdateMediaRsp answer("R", 1, 2, 0, media);
  answer.decode(parsed(R"({"tokon":"R","seq":1,"session":2,"error_code":0})"));
  EXPECT_EQ(answer.v_media, nullptr);

  // An empty array keeps a v_media from the same text, as ListShapes shows, but not one the setup
  // held before the decode.
  OvixCast2Setup setup;
  setup.setVideoMedia(media);
  setup.decode(parsed(setupWith(R"("video_codecs":[])")));
  EXPECT_EQ(setup.v_media, nullptr);
}

// jsoncpp refuses a lookup by name on a number, a text or an array, and only a null value behaves
// like an empty object. Decode has to treat each of these roots as having no keys, which ends it
// at the first required one.
TEST(OvixCast2MsgDecode, RootThatIsNotAnObjectNeverThrows) {
  const Json::Value roots[] = {Json::Value(5), Json::Value("text"), Json::Value(Json::arrayValue),
                               Json::Value()};
  for (const Json::Value& root : roots) {
    LogCapture capture;
    OvixCast2Setup setup;
    EXPECT_NO_THROW(setup.decode(root));
    // Filtered by prefix because the capture leaves the level at LOG_DETAIL, where other lines may
    // appear as well.
    EXPECT_EQ(LogCapture::matching("OvixCast2Setup decode"),
              std::vector<std::string>{"OvixCast2Setup decode  failed,no session para"});
  }
}

// The overload that takes text parses it first and fills the message only if the root is an
// object. The number at the end of the log line is jsoncpp's type of the root: 6 for an array, 1
// for an integer. An empty object passes that check and fails later, at the first required key.
TEST(OvixCast2MsgDecode, TextDecoder) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
    bool fills;  // the name is read
  } cases[] = {
      {"array root",
       "[1,2]",
       {"OvixCast2Setup::decode ==> parseMsg failed: root is not an object, 6"},
       false},
      {"integer root", "42", {"OvixCast2Setup::decode ==> parseMsg failed: root is not an object, 1"}, false},
      {"not JSON", "login please", {}, false},
      {"nested deeper than the reader allows", std::string(5000, '['), {}, false},
      {"empty object", "{}", {"OvixCast2Setup decode  failed,no session para"}, false},
      {"valid setup", setupWith(""), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OvixCast2Setup setup;
    // A value set beforehand shows whether a failed decode left the message alone; an empty name
    // could not tell "untouched" from "cleared".
    setup.name = "before";
    LogCapture capture;
    Logger::instance().setLogLevel(LOG_WARN);
    // jsoncpp reports nesting beyond its limit by throwing, so the 5000 open brackets require
    // decode to catch the exception itself.
    EXPECT_NO_THROW(setup.decode(c.text.c_str()));
    Logger::instance().setLogLevel(LOG_DETAIL);
    EXPECT_EQ(LogCapture::lines(), c.lines);
    EXPECT_EQ(setup.name, c.fills ? "N" : "before");
  }
  LogCapture capture;
  // A second class shows that the line names the message type being decoded.
  OvixCast2CommonRsp().decode("[1]");
  EXPECT_EQ(
      LogCapture::lines(),
      std::vector<std::string>{"OvixCast2CommonRsp::decode ==> parseMsg failed: root is not an object, 6"});
}

// Runs at LOG_DETAIL, where each successful decode writes one line. The whole lines are compared,
// so adding a further field to either one fails here, not just adding the pass or the tokon.
TEST(OvixCast2MsgDecode, DetailLinesNeverCarryPasswordOrToken) {
  LogCapture capture;
  OvixCast2Login login;
  login.decode(parsed(R"({"user":"caster","pass":"pw-secret","seq":1})"));
  OvixCast2LoginRsp answer;
  answer.decode(parsed(R"({"tokon":"tok-secret","error":0,"seq":1})"));
  EXPECT_EQ(LogCapture::lines(), (std::vector<std::string>{"OvixCast2Login decode ok, user:caster",
                                                           "OvixCast2LoginRsp decode ok, error:0"}));
}

// Kind 0 is a request, 1 a response and 2 an unknown name. The ending _rsp is enough for a
// response, even for a name with no message class such as reboot_rsp. The isReply flag decides for
// heart_beat, whose name serves both directions, but does not turn the unknown reboot into a
// response. Case matters, so Login is unknown.
TEST(OvixCast2Msg, Classify) {
  struct Case {
    const char* name;
    bool isReply;
    int32_t kind;
  } cases[] = {
      {"login_rsp", false, 1},    {"update_media_rsp", false, 1},
      {"common_rsp", false, 1},   {"heart_beat", false, 0},
      {"heart_beat", true, 1},    {"media_status", false, 0},
      {"login", false, 0},        {"setup", false, 0},
      {"hangup", false, 0},       {"update", false, 0},
      {"update_media", false, 0}, {"notify", false, 0},
      {"reboot", false, 2},       {"reboot", true, 2},
      {"reboot_rsp", false, 1},   {"", false, 2},
      {"Login", false, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OvixCast2Msg::classify(c.name, c.isReply), c.kind) << c.name << " " << c.isReply;
  }
}

// The kind a class sets for itself must agree with what classify derives from its name, or a
// message would be treated differently when sent and when received. The flag is false, so a fresh
// heart_beat is expected to be a request.
TEST(OvixCast2Msg, NamesAndKinds) {
  const Factory factories[] = {
      make<OvixCast2Login>,      make<OvixCast2LoginRsp>,    make<OvixCast2Setup>,
      make<OvixCast2SetupRsp>,   make<OvixCast2Hangup>,      make<OvixCast2HangupRsp>,
      make<OvixCast2Update>,     make<OvixCast2CommonRsp>,   make<OvixCast2Notify>,
      make<OvixCast2Heartbeat>,  make<OvixCast2UpdateMedia>, make<OvixCast2UpdateMediaRsp>,
      make<OvixCast2MediaStatus>};
  for (const Factory& factory : factories) {
    auto message = factory();
    EXPECT_EQ(message->kind, OvixCast2Msg::classify(message->msg, false)) << message->msg;
    EXPECT_EQ(message->seq, 0);
  }
}

}  // namespace
