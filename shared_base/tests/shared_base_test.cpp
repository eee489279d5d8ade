// The pieces the three libraries share.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shared_base/burst_log.h"
#include "shared_base/field_text.h"
#include "shared_base/log_common.h"
#include "shared_base/md5.h"
#include "shared_base/secret_mask.h"
#include "shared_base/uuid4.h"

namespace {

// A line per window at most: the first event writes at once, a burst inside the window none,
// and the next line after the window carries every event since the one before.
TEST(SharedBurstLog, FirstEventThenOneLinePerWindowWithTheCount) {
  struct Step {
    int64_t atMs;
    bool written;
    uint64_t count;
  };
  // The window is 1000 ms, so 999 is still inside it and 1000 is not. The line at 1000 stands for
  // the events at 1, 500, 999 and 1000, the one at 5000 for those at 1001 and 5000.
  const Step steps[] = {{0, true, 1},    {1, false, 0},    {500, false, 0}, {999, false, 0},
                        {1000, true, 4}, {1001, false, 0}, {5000, true, 2}};
  ovix_base::BurstLog burst(1000);
  for (const Step& s : steps) {
    uint64_t count = 0;
    EXPECT_EQ(burst.hit(s.atMs, &count), s.written) << s.atMs;
    // hit() sets count only when it returns true.
    if (s.written) EXPECT_EQ(count, s.count) << s.atMs;
  }
  // Silent events are counted too, and writing a line does not reset this total.
  EXPECT_EQ(burst.events(), 7u);
}

TEST(SharedMd5, Rfc1321SuiteInBothCases) {
  // The empty text takes the early return in update(); the 80 digits exceed MD5's 64-byte block.
  const std::pair<std::string, std::string> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) {
    EXPECT_EQ(ovix_base::md5Hex(c.first.data(), c.first.size(), ovix_base::HexCase::Lower), c.second);
    std::string upper = c.second;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(ovix_base::md5Hex(c.first.data(), c.first.size(), ovix_base::HexCase::Upper), upper);
  }
}

TEST(SharedUuid4, VersionFourAndDistinct) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = ovix_base::newUuid4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(SharedFieldText, CutsAtACharacterBoundaryAndTerminates) {
  // The field has 8 bytes, so at most 7 are text. For the four-byte letter the cut at 7 falls on
  // its last byte, and copyFieldText steps back three bytes to index 4, leaving "abcd".
  struct Case {
    const char* label;
    std::string text;
    std::string kept;
  } cases[] = {
      {"fits", "abc", "abc"},
      {"exactly size - 1", "abcdefg", "abcdefg"},
      {"ascii cut", "abcdefghij", "abcdefg"},
      {"two-byte letter across the cut", "abcdef\xC3\xA4", "abcdef"},
      {"three-byte letter across the cut", "abcde\xE5\xAE\xA2", "abcde"},
      {"four-byte letter across the cut", "abcd\xF0\x9F\x98\x80", "abcd"},
      {"letter ending at the cut", "abcde\xC3\xA4x", "abcde\xC3\xA4"},
  };
  for (const Case& c : cases) {
    char field[8];
    // Non-zero filler, so the zero tail checked below must come from copyFieldText.
    std::memset(field, 'z', sizeof(field));
    ovix_base::copyFieldText(field, c.text);
    EXPECT_EQ(ovix_base::fieldText(field), c.kept) << c.label;
    for (size_t i = c.kept.size(); i < sizeof(field); ++i) EXPECT_EQ(field[i], '\0') << c.label;
  }
}

TEST(SharedSecretMask, KeySetAndMaskAreTheCallersOwn) {
  // A key outside the given set keeps its value.
  EXPECT_EQ(ovix_base::maskJsonSecrets(R"({"token":"t","pin":"1"})", {"token"}),
            R"({"token":"***","pin":"1"})");
  EXPECT_EQ(ovix_base::maskJsonSecrets(R"({"pair":{"password":"w"}})", {"password"}, "******"),
            R"({"pair":{"password":"******"}})");
  // The longest hexadecimal run here is 12 digits, so the UUID form is what matches, not the
  // 32-digit rule; the short runs in "id" and "end" stay.
  EXPECT_EQ(ovix_base::maskTokenLike("id 3f2b8c1e-9a4d-4e2f-8b7a-1c2d3e4f5a6b end"), "id *** end");
}

TEST(SharedLogCommon, SourceBaseName) {
  // Compiles only while sourceBaseName can be evaluated at compile time.
  static_assert(ovix_base::sourceBaseName("a/b/c.cpp")[0] == 'c');
  EXPECT_STREQ(ovix_base::sourceBaseName("/x/y/file.cpp"), "file.cpp");
  EXPECT_STREQ(ovix_base::sourceBaseName("file.cpp"), "file.cpp");
}

}  // namespace
