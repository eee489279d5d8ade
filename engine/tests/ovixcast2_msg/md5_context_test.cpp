/*
 * Checks the MD5 digest in its upper-case hex form, the incremental context beneath it and the
 * token hash. Known digests fix the values, and the remaining tests cover block limits, raw bytes
 * and input that arrives in pieces.
 */
#include "core/ovixcast2/md5_context.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/ovixcast2/hash_token.h"

namespace {

TEST(Md5HexUpper, Rfc1321Suite) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5HexUpper(c.input), c.digest) << '"' << c.input << '"';
}

// MD5 appends one marker byte and an 8-byte length, then fills up to 64-byte blocks. 55 bytes just
// fit (55 + 1 + 8 = 64), while 56 need a second block; 63, 64 and 65 surround the block size
// itself.
TEST(Md5HexUpper, PaddingBoundaries) {
  struct Case {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"}, {64, "014842D480B571495A4A0363793F7367"},
      {65, "C743A45E0D2E6A95CB859ADAE0248435"},
  };
  for (const Case& c : cases) {
    const std::string input(c.length, 'a');
    EXPECT_EQ(md5HexUpper(input), c.digest) << c.length;
    // The pointer overload must agree with the string one.
    EXPECT_EQ(md5HexUpper(input.data(), static_cast<int32_t>(input.size())), c.digest) << c.length;
  }
}

TEST(Md5HexUpper, AlwaysThirtyTwoUpperCaseDigits) {
  // A zero byte and bytes above 0x7f are data like others, so the length must come from the string
  // and not from a terminator.
  const std::string inputs[] = {"", std::string(1, '\0'), std::string("\xff\xfe", 2), std::string(1000, 'z')};
  for (const std::string& input : inputs) {
    const std::string hex = md5HexUpper(input);
    ASSERT_EQ(hex.size(), 32u);
    for (char c : hex)
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hex;
  }
}

TEST(Md5Context, SplitUpdatesMatchOneUpdate) {
  const std::string text(130, 'q');
  unsigned char whole[Md5Context::kDigestSize];
  unsigned char split[Md5Context::kDigestSize];
  Md5Context one;
  ASSERT_TRUE(one.init() && one.update(text.data(), 130) && one.final(whole));
  Md5Context parts;
  ASSERT_TRUE(parts.init());
  size_t offset = 0;
  // The pieces add up to 130 and meet the block limit unevenly: 1 + 62 leaves one byte free, 0
  // changes nothing, 3 crosses into the next block, and 64 crosses once more.
  for (int32_t size : {1, 62, 0, 3, 64}) {
    ASSERT_TRUE(parts.update(text.data() + offset, size));
    offset += static_cast<size_t>(size);
  }
  ASSERT_TRUE(parts.update(text.data(), -5));  // a negative count adds nothing
  ASSERT_TRUE(parts.final(split));
  // The explicit length of 16 keeps a zero byte inside a digest from ending the comparison early.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), 16), std::string(reinterpret_cast<char*>(split), 16));
}

TEST(HashToken, IsTheUpperCaseDigestOfTheTokenBytes) {
  const std::string token = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  EXPECT_EQ(hashToken(token), "1677CAD08BD5B077CA78C0DFA22F8636");
  EXPECT_EQ(hashToken(token), hashToken(token));
  // The token is hashed as given, so both sides must use the same spelling.
  EXPECT_NE(hashToken(token), hashToken("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));  // no case folding
  EXPECT_NE(hashToken(token), hashToken(token + " "));                             // no trimming
}

}  // namespace
