#pragma once
#include <string>

// The receiver's device id: the first wired Ethernet adapter's hardware
// address as 12 lower-case hexadecimal digits, "" when there is none.
std::string computeDeviceId();
