/*
 * Builds the adapter list from getifaddrs and sysfs, and answers the questions about the first MAC
 * or IPv4 address from a fresh list each time. The order by interface index therefore decides
 * which adapter counts as first.
 */
#include "platform/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace platform {
namespace {

bool pathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

int sysfsType(const std::string& ifname) {
  std::ifstream in("/sys/class/net/" + ifname + "/type");
  // Stays -1 when the file cannot be opened, so the interface does not pass for Ethernet.
  int type = -1;
  in >> type;
  return type;
}

bool isWiredEthernet(const std::string& ifname, unsigned flags) {
  if (flags & IFF_LOOPBACK) return false;
  if (sysfsType(ifname) != ARPHRD_ETHER) return false;
  // Wireless interfaces report the Ethernet type too, so the type alone does not rule them out.
  if (pathExists("/sys/class/net/" + ifname + "/wireless")) return false;
  // veth, bridges, tun/tap and docker links live under the virtual device tree.
  if (pathExists("/sys/devices/virtual/net/" + ifname)) return false;
  return true;
}

}  // namespace

std::vector<NetworkAdapter> listNetworkAdapters() {
  std::map<unsigned, NetworkAdapter> byIndex;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    unsigned index = if_nametoindex(it->ifa_name);
    // getifaddrs gives an entry per address, so an interface with one packet and two IPv4 entries
    // comes up three times and is merged here.
    NetworkAdapter& a = byIndex[index];
    a.name = it->ifa_name;
    a.index = index;
    a.ethernet = isWiredEthernet(a.name, it->ifa_flags);
    // An interface without an address is still listed, with an empty ipv4 and a zero mac.
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<sockaddr_ll*>(it->ifa_addr);
      // Other link types can have longer or shorter addresses, which would not fit the six bytes
      // of mac.
      if (ll->sll_halen == 6) std::copy(ll->sll_addr, ll->sll_addr + 6, a.mac.begin());
    } else if (it->ifa_addr->sa_family == AF_INET && !(it->ifa_flags & IFF_LOOPBACK)) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof(text));
      a.ipv4.emplace_back(text);
    }
  }
  freeifaddrs(list);
  std::vector<NetworkAdapter> out;
  for (auto& kv : byIndex) out.push_back(std::move(kv.second));
  return out;
}

std::optional<std::array<uint8_t, 6>> firstEthernetMac() {
  for (const NetworkAdapter& a : listNetworkAdapters()) {
    if (a.ethernet) return a.mac;
  }
  return std::nullopt;
}

std::string firstIpv4Address() {
  for (const NetworkAdapter& a : listNetworkAdapters()) {
    if (!a.ipv4.empty()) return a.ipv4.front();
  }
  return "";
}

std::string macToHex(const std::array<uint8_t, 6>& mac) {
  // Twelve digits and the terminating zero.
  char text[13] = {};
  snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace platform
