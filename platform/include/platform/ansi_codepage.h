#pragma once
// Texts the Windows build converted to and from the ANSI code page are UTF-8 here.
#include <string>

namespace platform {

inline std::string ansiToUtf8(const std::string& s) { return s; }
inline std::string utf8ToAnsi(const std::string& s) { return s; }

}  // namespace platform
