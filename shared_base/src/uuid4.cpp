/*
 * Draws 16 bytes from the kernel, overwrites the version and variant bits, and prints them in
 * groups of 8-4-4-4-12 digits.
 */
#include "shared_base/uuid4.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace ovix_base {
namespace {

void fillRandom(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A token that is not random would let a peer guess another's digest.
      throw std::runtime_error("no secure random source for tokens");
    }
    // getrandom may return fewer bytes than asked for, so the loop goes on from there.
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string newUuid4() {
  uint8_t b[16];
  fillRandom(b, sizeof(b));
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  // The low six bits stay random, so this group starts with 8, 9, a or b: 0xff becomes 0xbf.
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 36 characters and the closing NUL.
  char text[37];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace ovix_base
