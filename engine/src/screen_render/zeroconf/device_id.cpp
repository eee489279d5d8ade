/*
 * Reads the first Ethernet adapter's address anew on each call, uncached.
 */
#include "zeroconf/device_id.h"

#include "platform/network_adapters.h"

std::string computeDeviceId() {
  auto mac = platform::firstEthernetMac();
  return mac ? platform::macToHex(*mac) : std::string();
}
