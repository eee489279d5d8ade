/*
 * Wraps one libcrypto digest context, owned by the object, and turns the 16 digest bytes into
 * text. The calls go init, update as often as needed, then final; md5Hex runs that order and stops
 * at the first failure.
 */
#include "shared_base/md5.h"

#include <openssl/evp.h>

namespace ovix_base {

Md5Context::Md5Context() : ctx_(EVP_MD_CTX_new()) {}

Md5Context::~Md5Context() { EVP_MD_CTX_free(ctx_); }

bool Md5Context::init() { return ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1; }

bool Md5Context::update(const void* data, size_t count) {
  if (ctx_ == nullptr) return false;
  // Empty input adds nothing to the digest, so data may be null here.
  if (count == 0) return true;
  return EVP_DigestUpdate(ctx_, data, count) == 1;
}

bool Md5Context::final(unsigned char digest[kDigestSize]) {
  unsigned int length = 0;
  return ctx_ != nullptr && EVP_DigestFinal_ex(ctx_, digest, &length) == 1 && length == kDigestSize;
}

std::string md5Hex(const void* data, size_t count, HexCase hexCase) {
  Md5Context md5;
  unsigned char digest[Md5Context::kDigestSize];
  if (!md5.init() || !md5.update(data, count) || !md5.final(digest)) return std::string();
  const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * Md5Context::kDigestSize);
  for (unsigned char byte : digest) {
    // High half first: byte 0xd4 gives "d4".
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
  }
  return out;
}

}  // namespace ovix_base
