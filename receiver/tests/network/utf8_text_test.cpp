/*
 * Checks that cutting UTF-8 text to a byte limit drops a character whole instead of splitting it,
 * first in the returned prefix and then in a fixed-size char field.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ovix_receivers::common::copy_utf8_field;
using ovix_receivers::common::utf8_prefix;

TEST(Utf8Prefix, Table) {
  const struct {
    const char* name;
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"short text stays", "abc", 5, "abc"},
      {"ascii cut", "abcdef", 4, "abcd"},
      {"cut before a two-byte character", "ab\xc3\xa9", 3, "ab"},
      {"two-byte character fits", "ab\xc3\xa9x", 4, "ab\xc3\xa9"},
      {"inside a three-byte character", "\xe6\x8a\x95\xe5\xb1\x8f", 4, "\xe6\x8a\x95"},
      {"inside a four-byte character", "a\xf0\x9f\x98\x80", 3, "a"},
      {"zero bytes", "abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.want) << c.name;
}

TEST(Utf8Prefix, FieldIsTerminatedAndZeroFilled) {
  char field[8];
  // Filled with 'x' so that a tail byte the copy leaves unwritten shows up.
  std::memset(field, 'x', sizeof(field));
  // Eight bytes of text meet seven of room beside the terminator, so the two-byte character goes
  // entirely.
  copy_utf8_field(field, sizeof(field), "abcdef\xc3\xa9");
  EXPECT_STREQ(field, "abcdef");
  EXPECT_EQ(field[7], '\0');
}

}  // namespace
