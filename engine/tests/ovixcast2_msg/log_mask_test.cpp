/*
 * Checks that maskSecrets replaces secret values in a text with three asterisks before it is
 * logged. It works on the text itself rather than on parsed JSON, so cut, malformed and escaped
 * input is covered too.
 */
#include "core/ovixcast2/log_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two rules act together. A value under an exactly matching secret key is replaced whole, be it
// text, number or object, and the result is always quoted. A run of 32 hex digits or a UUID is
// replaced under whatever key it stands, which catches a tokon whose colon is missing; 31 digits
// stay.
TEST(MaskSecrets, Table) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"each secret key", R"({"msg":"setup","pin":"1234","tokon":"AB12","name":"Pad"})",
       R"({"msg":"setup","pin":"***","tokon":"***","name":"Pad"})"},
      {"login password", R"({"msg":"login","user":"u","pass":"p\"w","seq":1})",
       R"({"msg":"login","user":"u","pass":"***","seq":1})"},
      {"numbers and spaces", R"({ "pin" : 1234 , "seq":2})", R"({ "pin" : "***" , "seq":2})"},
      {"object value", R"({"pass":{"a":[1,2]},"x":1})", R"({"pass":"***","x":1})"},
      {"cast code inside an escaped extinfo",
       R"({"extinfo":"{\"device_id\":\"d1\",\"offcastcode\":\"778899\"}","mac":"m"})",
       R"({"extinfo":"{\"device_id\":\"d1\",\"offcastcode\":\"***\"}","mac":"m"})"},
      {"custom information on its own", R"({"offcastcode": "42"})", R"({"offcastcode": "***"})"},
      {"truncated text hides the rest", R"({"msg":"setup","pin":"12)", R"({"msg":"setup","pin":"***")"},
      {"similar keys stay", R"({"pins":"1","password":"2","xpin":"3"})",
       R"({"pins":"1","password":"2","xpin":"3"})"},
      {"a secret name as a value stays", R"({"name":"pin","seq":1})", R"({"name":"pin","seq":1})"},
      {"not JSON", "pin 1234", "pin 1234"},
      {"tokon without its colon", R"({"msg":"hangup","tokon" "0123456789ABCDEF0123456789ABCDEF","seq":3})",
       R"({"msg":"hangup","tokon" "***","seq":3})"},
      {"digest under another key", R"({"t":"0123456789abcdef0123456789abcdef"})", R"({"t":"***"})"},
      {"session token as a UUID", R"({"sender_id":"3f2b8c1e-9a4d-4e2f-8b7a-1c2d3e4f5a6b",)",
       R"({"sender_id":"***",)"},
      {"cut digest of 31 digits stays", "x0123456789abcdef0123456789abcdez",
       "x0123456789abcdef0123456789abcdez"},
      {"short hex and a MAC stay", R"({"mac":"aa:bb:cc:dd:ee:ff","device_id":"a1b2c3d4e5f6"})",
       R"({"mac":"aa:bb:cc:dd:ee:ff","device_id":"a1b2c3d4e5f6"})"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskSecrets(c.text), c.expected) << c.label;
}

// Each level of nesting adds backslashes before the quotes, here three around pin. The mask must
// keep them as they are, or the outer text would no longer parse.
TEST(MaskSecrets, TwiceEscaped) {
  const std::string text = R"({"a":"{\"b\":\"{\\\"pin\\\":\\\"99\\\"}\"}"})";
  EXPECT_EQ(maskSecrets(text), R"({"a":"{\"b\":\"{\\\"pin\\\":\\\"***\\\"}\"}"})");
}

}  // namespace
