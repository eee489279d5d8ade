#pragma once
// The host's network adapters, as the engine's device id and media address need them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapter {
  std::string name;
  unsigned index = 0;
  std::array<uint8_t, 6> mac{};
  std::vector<std::string> ipv4;  // dotted texts
  bool ethernet = false;          // wired ARPHRD_ETHER, not loopback, wireless or virtual
};

// Every adapter, in interface-index order.
std::vector<NetworkAdapter> listNetworkAdapters();

// The hardware address of the first wired Ethernet adapter.
std::optional<std::array<uint8_t, 6>> firstEthernetMac();

// The first IPv4 address that is not loopback, or "" when there is none.
std::string firstIpv4Address();

// 12 lower-case hexadecimal digits.
std::string macToHex(const std::array<uint8_t, 6>& mac);

}  // namespace platform
