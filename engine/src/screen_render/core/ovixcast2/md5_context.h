#pragma once
// MD5 (RFC 1321) over OpenSSL's libcrypto, with the upper-case hex form that
// the session token digest uses.
#include <cstdint>
#include <string>

#include "shared_base/md5.h"

class Md5Context {
 public:
  static constexpr int kDigestSize = 16;

  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  // Each returns false when libcrypto cannot compute MD5 (e.g. a FIPS-only provider).
  bool init();
  // A negative or zero count adds nothing.
  bool update(const void* data, int32_t count);
  bool final(unsigned char digest[kDigestSize]);

 private:
  ovix_base::Md5Context md5_;
};

// 32 upper-case hex digits; empty when the digest cannot be computed.
std::string md5HexUpper(const void* data, int32_t count);
std::string md5HexUpper(const std::string& text);
