/*
 * Keeps one process-wide role value, read and written through the returned reference.
 */
#include "core/ovixcast/live_role.h"

namespace cm {

int& liveRole() {
  static int role = 0;
  return role;
}

}  // namespace cm
