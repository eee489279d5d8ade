/* Starts and stops the mDNS responder that this process's dns_sd calls reach. */
#ifndef OVIX_MDNS_RESPONDER_H
#define OVIX_MDNS_RESPONDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OVIX_MDNS_RESPONDER_BUILDING)
#define OVIX_MDNS_RESPONDER_API __attribute__((visibility("default")))
#else
#define OVIX_MDNS_RESPONDER_API
#endif

/* 0 when the responder answers; otherwise a negative Avahi error code
 * (-26 no daemon on the system bus, -2 daemon in a state that cannot publish).
 * Returns within the system bus's own call timeout. */
OVIX_MDNS_RESPONDER_API int32_t StartOvixBonjourService(void);

/* The responder is a system service that outlives us: nothing to stop. Returns 0. */
OVIX_MDNS_RESPONDER_API int32_t StopOvixBonjourService(void);

#ifdef __cplusplus
}
#endif

#endif /* OVIX_MDNS_RESPONDER_H */
