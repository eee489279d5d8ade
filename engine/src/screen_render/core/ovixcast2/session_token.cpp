/*
 * Draws session tokens by delegating to the shared UUID generator.
 */
#include "core/ovixcast2/session_token.h"

#include "shared_base/uuid4.h"

namespace cm {

std::string newSessionToken() { return ovix_base::newUuid4(); }

}  // namespace cm
