/*
 * Checks the MD5 helper against published digests, which pins down the hash and its form of 32
 * lower-case hex digits, and checks that a NUL byte does not end the input.
 */
#include "core/md5_hex_lower.h"

#include <gtest/gtest.h>

namespace {

TEST(Md5HexLowerTest, MatchesTheReferenceDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  // The test suite of RFC 1321.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(castcode::md5HexLower(c.text), c.digest) << c.text;
}

TEST(Md5HexLowerTest, HashesEmbeddedNulBytes) {
  // The explicit length 3 keeps the bytes from the NUL on; hashing that stopped there would give
  // both sides the digest of "a".
  EXPECT_NE(castcode::md5HexLower(std::string("a\0b", 3)), castcode::md5HexLower("a"));
}

}  // namespace
