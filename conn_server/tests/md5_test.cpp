/*
 * Checks the MD5 helpers against known digests. The first test runs a table of inputs through
 * md5HexUpper, and the second pins hashToken, which the fake dongle uses to answer the token
 * handshake.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

std::string upper(std::string s) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

struct Vector {
  std::string input;
  const char* digest;
};

// Padding adds at least one byte plus an 8-byte length. So 55 bytes fill one 64-byte block exactly
// (55 + 1 + 8) and 56 need a second; likewise 119 fill two and 120 need a third.
TEST(Md5, MatchesReferenceDigestsInUpperCase) {
  // The RFC 1321 suite, plus lengths around the 56- and 64-byte padding boundaries.
  const Vector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
           "1234567890" + "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const auto& v : vectors) {
    // The table is in lower case and the function returns upper case, so the expected value is
    // converted. The length in the message tells which entry failed.
    EXPECT_EQ(ovix_conn::md5HexUpper(v.input.data(), v.input.size()), upper(v.digest))
        << "length " << v.input.size();
  }
}

TEST(Md5, TokenDigestIsTheDigestOfTheTokenText) {
  // The digest covers the 36 characters as written, hyphens included, not the 16 bytes they
  // encode.
  EXPECT_EQ(ovix_conn::hashToken("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), "648B604EAB495B675996FF417FE1539D");
}

}  // namespace
