#include "core/ovixcast2/md5_context.h"

#include <openssl/evp.h>

#include "common/logger.h"

Md5Context::Md5Context() : ctx_(EVP_MD_CTX_new()) {}

Md5Context::~Md5Context() { EVP_MD_CTX_free(ctx_); }

bool Md5Context::init() { return ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1; }

bool Md5Context::update(const void* data, int32_t count) {
  if (ctx_ == nullptr) return false;
  if (count <= 0 || data == nullptr) return true;
  return EVP_DigestUpdate(ctx_, data, static_cast<size_t>(count)) == 1;
}

bool Md5Context::final(unsigned char digest[kDigestSize]) {
  unsigned int length = 0;
  return ctx_ != nullptr && EVP_DigestFinal_ex(ctx_, digest, &length) == 1 && length == kDigestSize;
}

std::string md5HexUpper(const void* data, int32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned char digest[Md5Context::kDigestSize] = {};
  Md5Context context;
  if (!context.init() || !context.update(data, count) || !context.final(digest)) {
    LOG_E("md5 digest unavailable from libcrypto");
    return std::string();
  }
  std::string hex(2 * Md5Context::kDigestSize, '0');
  for (int i = 0; i < Md5Context::kDigestSize; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string md5HexUpper(const std::string& text) {
  return md5HexUpper(text.data(), static_cast<int32_t>(text.size()));
}
