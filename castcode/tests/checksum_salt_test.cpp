/*
 * Drives the salt lookup through the process environment, one table row at a time; an unset
 * variable and an empty one must both give the default.
 */
#include "core/checksum_salt.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ChecksumSaltTest, TheSettingOverridesTheDefault) {
  struct Case {
    const char* value;  // null: variable unset
    const char* salt;
  };
  const Case cases[] = {
      {nullptr, castcode::kDefaultChecksumSalt},
      {"", castcode::kDefaultChecksumSalt},
      {"abcdefghi", "abcdefghi"},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      setenv(castcode::kChecksumSaltVariable, c.value, 1);
    } else {
      unsetenv(castcode::kChecksumSaltVariable);
    }
    EXPECT_EQ(castcode::checksumSalt(), c.salt) << (c.value ? c.value : "(unset)");
  }
  // The environment is shared by the whole process, so the last row's value would otherwise reach
  // later tests.
  unsetenv(castcode::kChecksumSaltVariable);
}

}  // namespace
