#pragma once
#include <cstdint>
#include <string>

// The receiver's names; only deviceName is read after start (DNS-SD record, probe reply).
struct ServerNames {
  char vendorName[256];
  char deviceName[256];
  char productName[128];
};

// What the service object listens with.
struct ListenInfo {
  std::string address;  // only ever logged
  uint16_t port = 8188;
  ServerNames names{};
};
