#pragma once
// MD5 (RFC 1321) over OpenSSL's libcrypto, and its hexadecimal forms.
#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace ovix_base {

class Md5Context {
 public:
  static constexpr int kDigestSize = 16;

  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  // Each returns false when libcrypto cannot compute MD5 (e.g. a FIPS-only provider).
  bool init();
  bool update(const void* data, size_t count);
  bool final(unsigned char digest[kDigestSize]);

 private:
  evp_md_ctx_st* ctx_;
};

enum class HexCase { Upper, Lower };

// 32 hexadecimal digits; empty when the digest cannot be computed.
std::string md5Hex(const void* data, size_t count, HexCase hexCase);

}  // namespace ovix_base
