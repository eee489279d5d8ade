/*
 * Checks the masking of secrets in log text by comparing whole strings, so everything around a
 * masked value must come through unchanged. The inputs need not be valid JSON, since log lines can
 * be plain text or cut short.
 */
#include "log_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(LogMaskTest, SecretValuesAreMaskedAndEverythingElseKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string masked;
  };
  // In the escaped row the \" does not end the value. In the cut-off row the value runs to the end
  // of the text, and the mask still comes out with a closing quote.
  const Case cases[] = {
      {"login", R"({"cmd":"login","data":{"checksum":"abc123","ctype":101}})",
       R"({"cmd":"login","data":{"checksum":"***","ctype":101}})"},
      {"heartbeat", R"({"cmd":"heartbeat","seq":141,"token":"t0k"})",
       R"({"cmd":"heartbeat","seq":141,"token":"***"})"},
      {"blanks around the colon", R"({ "token" : "t0k" , "code": 0 })", R"({ "token" : "***" , "code": 0 })"},
      {"escaped quote inside", R"({"token":"a\"b","x":"y"})", R"({"token":"***","x":"y"})"},
      {"several", R"([{"token":"a"},{"token":"b"}])", R"([{"token":"***"},{"token":"***"}])"},
      {"cut off", R"({"cmd":"login_rsp","token":"secr)", R"({"cmd":"login_rsp","token":"***")"},
      {"key text as a value", R"({"msg":"token","n":1})", R"({"msg":"token","n":1})"},
      // Masked whatever its type: a token sent as a number is still a token.
      {"number value", R"({"token":5})", R"({"token":"***"})"},
      {"no secrets", "连接成功", "连接成功"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(castcode::maskSecrets(c.text), c.masked) << c.name;
}

TEST(LogMaskTest, LongPayloadIsMaskedWithoutDeepRecursion) {
  // 1 << 20 is 1,048,576 characters; a matcher that recursed once per character would need about a
  // million nested calls.
  std::string value(1 << 20, 'x');
  EXPECT_EQ(castcode::maskSecrets("{\"token\":\"" + value + "\"}"), "{\"token\":\"***\"}");
}

TEST(LogMaskTest, EmptyValueStaysEmptySoALogShowsThatNoneIsHeld) {
  EXPECT_EQ(castcode::maskValue(""), "");
  EXPECT_EQ(castcode::maskValue("secret"), "***");
}

}  // namespace
