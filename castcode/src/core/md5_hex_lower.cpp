#include "core/md5_hex_lower.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace castcode {

std::string md5HexLower(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  std::string hex;
  hex.reserve(length * 2);
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    hex.append(byte, 2);
  }
  return hex;
}

}  // namespace castcode
