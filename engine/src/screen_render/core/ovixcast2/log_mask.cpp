/*
 * Masks values by key name first, then whatever still looks like a token or digest.
 */
#include "core/ovixcast2/log_mask.h"

#include "shared_base/secret_mask.h"

std::string maskSecretKeys(const std::string& text) {
  return ovix_base::maskJsonSecrets(text, {"pin", "pass", "offcastcode", "tokon"});
}

std::string maskSecrets(const std::string& text) { return ovix_base::maskTokenLike(maskSecretKeys(text)); }
