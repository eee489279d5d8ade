/*
 * Tests a printf-like formatter that takes typed arguments and returns a std::string. A table
 * covers safe_format as a whole, and two more tests cover the steps it relies on: replacing the
 * next conversion from a cursor onwards, and turning each "%%" into "%". Together they fix the
 * rule that a mismatch between template and arguments loses nothing: spare places stay as text and
 * spare arguments are appended.
 */
#include "common/safe_format.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <string>

#include "common/log_helpers.h"

using ovix_receivers::common::collapse_percent_pairs;
using ovix_receivers::common::replace_next_conversion;
using ovix_receivers::common::safe_format;

namespace {

// Explicit values, so that the output 7 and 0 cannot come from mere positions in the list.
enum class Kind { Zero = 0, Seven = 7 };

struct Case {
  const char* name;
  std::string got;
  std::string want;
};

TEST(SafeFormat, Table) {
  // Typed as const char*, because a bare nullptr would have a type of its own and not be a null
  // text.
  const char* null_text = nullptr;
  // Width, precision and letter are dropped: 255 with %x gives "255". An argument without a place
  // is appended after a space. Pairs are passed over while searching and collapsed at the end, so
  // "%%d" with 5 becomes "%%d 5" and then "%d 5". That last step also reaches inserted text, which
  // is why "50%%" ends as "50%".
  const Case cases[] = {
      {"one int", safe_format("unsupported frame type: %d", 12), "unsupported frame type: 12"},
      {"no arguments keeps the place", safe_format("unsupported frame type: %d"),
       "unsupported frame type: %d"},
      {"five places with length modifiers",
       safe_format(
           "opening audio decoder: codec=%d config=%zu bytes sample_rate=%d channels=%d channel_layout=%lld",
           86018, size_t{2}, 48000, 2, int64_t{3}),
       "opening audio decoder: codec=86018 config=2 bytes sample_rate=48000 channels=2 channel_layout=3"},
      {"letter, width and precision change nothing", safe_format("%x %X %08.3d %-5u", 255, 255, 7, 9u),
       "255 255 7 9"},
      {"negative and 64-bit", safe_format("%d %lld %llu", -5, INT64_MIN, UINT64_MAX),
       "-5 -9223372036854775808 18446744073709551615"},
      {"%n is no place", safe_format("a %n b", 1), "a %n b 1"},
      {"%* is no place", safe_format("a %*d b", 1), "a %*d b 1"},
      {"upper-case S is no place", safe_format("a %S b", 1), "a %S b 1"},
      {"Windows I64 is no place", safe_format("a %I64d", 1), "a %I64d 1"},
      {"null text", safe_format("%s failed: %s", "avcodec_open2", null_text), "avcodec_open2 failed: (null)"},
      {"surplus arguments appended", safe_format("id=%u", 1u, 2, "x"), "id=1 2 x"},
      {"null template", safe_format(nullptr, 1, 2), " 1 2"},
      {"literal pair", safe_format("100%% done"), "100% done"},
      {"pair before d is no place", safe_format("%%d", 5), "%d 5"},
      {"pair inside an argument collapses", safe_format("rate %s", "50%%"), "rate 50%"},
      {"trailing lone percent", safe_format("ends %", 3), "ends % 3"},
      {"three percent signs give two", safe_format("%%%"), "%%"},
      {"four percent signs give two", safe_format("%%%%"), "%%"},
      {"argument text is not searched", safe_format("%s and %d", "%d", 4), "%d and 4"},
      {"QString as UTF-8", safe_format("name %s", QString::fromUtf8("\xe6\x8a\x95\xe5\xb1\x8f")),
       "name \xe6\x8a\x95\xe5\xb1\x8f"},
      {"std::string", safe_format("%s", std::string("abc")), "abc"},
      {"enumeration gives its value", safe_format("%d %d", Kind::Seven, Kind::Zero), "7 0"},
      {"pointer", safe_format("%p", reinterpret_cast<const void*>(uintptr_t{0xABCDEF})), "0000000000ABCDEF"},
      {"null pointer", safe_format("%p", static_cast<const void*>(nullptr)), "0000000000000000"},
      {"hh and L modifiers", safe_format("%hhd %Lf %jd", 1, 2, 3), "1 2 3"},
      {"spec cut off at the end", safe_format("x %08", 1), "x %08 1"},
  };
  // The results were computed while the table was built; this only compares them.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(SafeFormat, ReplaceNextConversionMovesTheCursor) {
  std::string text = "a=%d b=%s";
  size_t cursor = 0;
  EXPECT_TRUE(replace_next_conversion(text, cursor, "10"));
  EXPECT_EQ(text, "a=10 b=%s");
  // Just past the inserted "10". Starting there keeps a "%d" inside an argument from being taken
  // for a place.
  EXPECT_EQ(cursor, 4u);
  EXPECT_TRUE(replace_next_conversion(text, cursor, "x"));
  EXPECT_EQ(text, "a=10 b=x");
  // With no place left the call returns false, yet still appends a space and the text, and puts
  // the cursor at the end.
  EXPECT_FALSE(replace_next_conversion(text, cursor, "y"));
  EXPECT_EQ(text, "a=10 b=x y");
  EXPECT_EQ(cursor, text.size());
}

TEST(SafeFormat, CollapsePercentPairs) {
  EXPECT_EQ(collapse_percent_pairs("%%"), "%");
  EXPECT_EQ(collapse_percent_pairs("a%b"), "a%b");
  EXPECT_EQ(collapse_percent_pairs(""), "");
}

}  // namespace
