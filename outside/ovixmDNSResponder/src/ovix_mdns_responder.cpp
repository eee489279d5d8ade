#include "ovix_mdns_responder.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <cstdio>

namespace {

// The state changes arrive only while we poll, and we only ask once.
void ignoreClientState(AvahiClient*, AvahiClientState, void*) {}

bool canPublish(AvahiClientState state) {
  // While registering its host name the daemon already accepts services and publishes them once done.
  return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING;
}

}  // namespace

extern "C" int32_t StartOvixBonjourService(void) {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) {
    fprintf(stderr, "ovixmDNSResponder: out of memory\n");
    return AVAHI_ERR_NO_MEMORY;
  }
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL this fails at once when no daemon owns its bus name.
  AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_IGNORE_USER_CONFIG,
                                         ignoreClientState, nullptr, &error);
  if (!client) {
    fprintf(stderr, "ovixmDNSResponder: avahi-daemon does not answer on the D-Bus system bus: %s (%d)\n",
            avahi_strerror(error), error);
    avahi_simple_poll_free(poll);
    return error != 0 ? error : AVAHI_ERR_FAILURE;
  }
  AvahiClientState state = avahi_client_get_state(client);
  int32_t result = 0;
  if (!canPublish(state)) {
    fprintf(stderr, "ovixmDNSResponder: avahi-daemon answers but cannot publish (state %d)\n",
            static_cast<int>(state));
    result = AVAHI_ERR_BAD_STATE;
  }
  avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return result;
}

extern "C" int32_t StopOvixBonjourService(void) { return 0; }
