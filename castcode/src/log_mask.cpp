/*
 * Hides secrets in log text; an empty value stays empty, so a log still shows that it was missing.
 */
#include "log_mask.h"

#include "shared_base/secret_mask.h"

namespace castcode {

std::string maskValue(const std::string& value) { return value.empty() ? value : "***"; }

std::string maskSecrets(const std::string& text) {
  return ovix_base::maskJsonSecrets(text, {"token", "checksum"});
}

}  // namespace castcode
