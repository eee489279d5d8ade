/*
 * Pins down the JSON text of the connection messages in both directions: the exact bytes encode
 * produces, and what decode leaves in a message when keys are missing or have the wrong type.
 * Encoding cases compare whole strings, so key order, spacing and the closing line feed all count.
 * Decoding cases go through parsed(), which turns text into a Json::Value, and then look at the
 * fields that were or were not reached. Decoding reads keys in a fixed order and stops at a
 * missing mandatory one, so a partly filled message is a normal result that callers must expect.
 */
#include <gtest/gtest.h>

#include "common/comstruct/ovix_cast_request.h"
#include "common/comstruct/ovix_conn_rsp.h"
#include "common/comstruct/ovix_connect.h"
#include "common/comstruct/ovix_custom_key_event.h"
#include "common/comstruct/ovix_new_box_name.h"
#include "common/comstruct/ovix_result_message.h"
#include "common/comstruct/ovix_token_message.h"

namespace {

using namespace ovix_conn;

std::string encode(const OvixConnMessage& m) {
  std::string out;
  m.encode(out);
  return out;
}

TEST(OvixConnMessage, EncodesCompactInKeyOrderWithALineFeed) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The expected keys are in alphabetical order, whatever order the constructor takes its
  // arguments in: OvixHeartbeatRsp(5, 0, "ABC") has seq first but is written as cmd, code, seq,
  // token.
  const Case cases[] = {
      {encode(OvixHeartbeatRsp(5, 0, "ABC")),
       "{\"cmd\":\"heartbeat_rsp\",\"code\":0,\"seq\":5,\"token\":\"ABC\"}\n"},
      {encode(OvixEndCastRsp(2, -4, "T")),
       "{\"cmd\":\"end_cast_rsp\",\"code\":-4,\"seq\":2,\"token\":\"T\"}\n"},
      {encode(OvixStartCast(1, 8190, "192.0.2.7", "D")),
       "{\"cmd\":\"start_cast\",\"receiver_ip\":\"192.0.2.7\",\"receiver_port\":8190,\"seq\":1,\"token\":"
       "\"D\"}\n"},
      {encode(OvixCustomKeyEventRsp(7, 0, "D")),
       "{\"cmd\":\"key_event_rsp\",\"code\":0,\"seq\":7,\"token\":\"D\"}\n"},
      {encode(OvixDisconnect(3, "D")), "{\"cmd\":\"disconnect\",\"seq\":3,\"token\":\"D\"}\n"},
      // UTF-8 passes as bytes; quotation mark, backslash and control characters are escaped.
      {encode(OvixNewBoxName(4, "\xe5\xae\xa2\xe5\x8e\x85 \"a\\b\"\t\x01", "D")),
       "{\"box_name\":\"\xe5\xae\xa2\xe5\x8e\x85 "
       "\\\"a\\\\b\\\"\\t\\u0001\",\"cmd\":\"new_box_name\",\"seq\":4,"
       "\"token\":\"D\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(OvixConnMessage, ConnectRspWritesTavoModelAndPairOnlyWhenSet) {
  // Neither tavoModel nor the pair is set at first, so both keys are absent from the text, while
  // unset strings such as file_url are still written as empty.
  OvixConnRsp rsp;
  rsp.seq = 1;
  rsp.seed = 9;
  rsp.token = "tok";
  rsp.keepaliveInterval = 10;
  rsp.keepaliveProbes = 3;
  rsp.receiverVersion = "1.2";
  rsp.receiverModel = "RX";
  rsp.remoteFt = 6;
  rsp.boxName = "Box";
  EXPECT_EQ(encode(rsp),
            "{\"box_name\":\"Box\",\"cmd\":\"connect_rsp\",\"code\":0,\"file_md5\":\"\",\"file_url\":\"\","
            "\"keepalive_interval\":10,\"keepalive_probes\":3,\"receiver_model\":\"RX\",\"receiver_version\":"
            "\"1.2\","
            "\"remote_ft\":6,\"seed\":9,\"seq\":1,\"tavo_firm_ver\":\"\",\"tavo_soft_ver\":\"\",\"token\":"
            "\"tok\"}\n");

  TavoPairInfo pair;
  pair.ssid = "N";
  pair.password = "P";
  pair.ip_info->dhcp = true;
  rsp.setPair(&pair);
  rsp.tavoModel = 3;
  Json::Value v;
  ASSERT_TRUE(OvixConnMessage::parse(encode(rsp), v));
  EXPECT_EQ(v["tavo_model"], 3);
  EXPECT_EQ(v["pair"]["ssid"], "N");
  EXPECT_EQ(v["pair"]["ip_info"]["dhcp"], true);

  OvixConnRsp back;
  // This decode overload takes the raw text, closing line feed included, and parses it itself. The
  // round trip shows that the optional model and the nested pair survive.
  back.decode(encode(rsp).c_str());
  EXPECT_EQ(back.tavoModel, 3);
  ASSERT_TRUE(back.pair);
  EXPECT_EQ(back.pair->password, "P");
}

// A parse failure is recorded with the offending text but does not end the test; the caller then
// goes on with whatever v holds.
Json::Value parsed(const char* text) {
  Json::Value v;
  EXPECT_TRUE(OvixConnMessage::parse(text, v)) << text;
  return v;
}

TEST(OvixConnMessage, DecodeStopsAtTheFirstMissingMandatoryKey) {
  struct Case {
    const char* text;
    int seed, hardware;
    const char* model;
    const char* senderip;
  };
  // The expected values show how far decoding got. With everything present, hardware is 4. Without
  // senderip, it falls back to 1. Without model, decoding stops before both, so hardware stays 0
  // and senderip stays empty although the text has them. A null deviceid counts as missing, yet
  // seed is already stored by then.
  const Case cases[] = {
      {R"({"cmd":"connect","seed":1,"deviceid":"d","seq":2,"ft":3,"version":"v","model":"m","senderip":"s",
          "hardware":4})",
       1, 4, "m", "s"},
      {R"({"cmd":"connect","seed":1,"deviceid":"d","seq":2,"ft":3,"version":"v","model":"m"})", 1, 1, "m",
       ""},
      {R"({"cmd":"connect","seed":1,"deviceid":"d","seq":2,"ft":3,"version":"v","senderip":"s","hardware":4})",
       1, 0, "", ""},
      {R"({"cmd":"connect","seed":1,"deviceid":null,"seq":2,"ft":3,"version":"v","model":"m"})", 1, 0, "",
       ""},
      // Comments are allowed.
      {R"({"cmd":"connect", /* c */ "seed":8,"deviceid":"d","seq":2,"ft":3,"version":"v","model":"m"})", 8, 1,
       "m", ""},
  };
  for (const auto& c : cases) {
    OvixConnect m;
    m.decode(parsed(c.text));
    EXPECT_EQ(m.seed, c.seed) << c.text;
    EXPECT_EQ(m.hardware, c.hardware) << c.text;
    EXPECT_EQ(m.model, c.model) << c.text;
    EXPECT_EQ(m.senderip, c.senderip) << c.text;
  }

  OvixStartCastRsp noCode;
  // The preset 99 shows that a missing code is actively set to 0 rather than left alone. The code
  // is optional here, so decoding goes on to the token.
  noCode.code = 99;
  noCode.decode(parsed(R"({"cmd":"start_cast_rsp","seq":4,"token":"T"})"));
  EXPECT_EQ(noCode.code, 0);
  EXPECT_EQ(noCode.token, "T");

  OvixStartCastRsp noToken;
  // The token is mandatory and is checked before code is stored: the 3 in the text never arrives.
  noToken.decode(parsed(R"({"cmd":"start_cast_rsp","seq":4,"code":3})"));
  EXPECT_EQ(noToken.code, 0);
  EXPECT_EQ(noToken.token, "");

  OvixCustomKeyEvent key;
  key.decode(parsed(R"({"cmd":"custom_key_event","seq":7,"event_type":1,"key_type":2,"token":"T"})"));
  EXPECT_EQ(key.seq, 7);
  EXPECT_EQ(key.keyType, 2);
  EXPECT_EQ(key.eventType, 1);
  OvixCustomKeyEvent keyMissing;
  // Without key_type the message keeps its initial keyType of 1, and event_type and token are not
  // taken over although both are in the text.
  keyMissing.decode(parsed(R"({"cmd":"custom_key_event","seq":7,"event_type":1,"token":"T"})"));
  EXPECT_EQ(keyMissing.keyType, 1);
  EXPECT_EQ(keyMissing.eventType, 0);
  EXPECT_EQ(keyMissing.token, "");

  OvixConnRsp rsp;
  // Only the optional keys are missing here. The model then reads as 1, the box name is empty and
  // no pair object is created.
  rsp.decode(parsed(R"({"code":0,"seq":1,"seed":2,"token":"t","keepalive_interval":3,"keepalive_probes":4,
                        "receiver_version":"v","receiver_model":"m"})"));
  EXPECT_EQ(rsp.tavoModel, 1);
  EXPECT_EQ(rsp.boxName, "");
  EXPECT_FALSE(rsp.pair);
}

TEST(OvixConnMessage, UnconvertibleMembersThrowForTheDispatcherToCatch) {
  // Each text is valid JSON and has all mandatory keys, so only the conversion can fail: a word as
  // a number, an object as a string, and 1e12, which is beyond the range of an int.
  const char* texts[] = {
      R"({"cmd":"connect","seed":"abc","deviceid":"d","seq":1,"ft":1,"version":"v","model":"m"})",
      R"({"cmd":"connect","seed":1,"deviceid":{"a":1},"seq":1,"ft":1,"version":"v","model":"m"})",
      R"({"cmd":"connect","seed":1e12,"deviceid":"d","seq":1,"ft":1,"version":"v","model":"m"})",
  };
  for (const char* text : texts) {
    OvixConnect m;
    EXPECT_THROW(m.decode(parsed(text)), Json::LogicError) << text;
  }
}

TEST(OvixConnMessage, LogTextMasksTokenAndPairPassword) {
  Json::Value v;
  v["cmd"] = "connect_rsp";
  v["token"] = "plain-token";
  v["pair"]["password"] = "wifi-pass";
  v["pair"]["ssid"] = "Net";
  // Masking must hide the values but keep the keys, and must reach into the nested pair object.
  // The network name stays readable.
  std::string text = OvixConnMessage::logText(v);
  EXPECT_EQ(text.find("plain-token"), std::string::npos);
  EXPECT_EQ(text.find("wifi-pass"), std::string::npos);
  EXPECT_NE(text.find("\"ssid\":\"Net\""), std::string::npos);
  EXPECT_NE(text.find("\"token\":"), std::string::npos);
}

}  // namespace
