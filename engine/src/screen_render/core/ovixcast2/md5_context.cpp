/*
 * Computes MD5 digests in steps or in one go by forwarding to ovix_base; null data or a count of
 * zero or less is treated as no input.
 */
#include "core/ovixcast2/md5_context.h"

#include "common/logger.h"

Md5Context::Md5Context() = default;

Md5Context::~Md5Context() = default;

bool Md5Context::init() { return md5_.init(); }

bool Md5Context::update(const void* data, int32_t count) {
  if (count <= 0 || data == nullptr) return md5_.update(nullptr, 0);
  return md5_.update(data, static_cast<size_t>(count));
}

bool Md5Context::final(unsigned char digest[kDigestSize]) { return md5_.final(digest); }

std::string md5HexUpper(const void* data, int32_t count) {
  // Such input yields the digest of zero bytes, not an empty string, which is kept for failure.
  const size_t length = count > 0 && data != nullptr ? static_cast<size_t>(count) : 0;
  std::string hex = ovix_base::md5Hex(data, length, ovix_base::HexCase::Upper);
  if (hex.empty()) LOG_E("md5 digest unavailable from libcrypto");
  return hex;
}

std::string md5HexUpper(const std::string& text) {
  return md5HexUpper(text.data(), static_cast<int32_t>(text.size()));
}
