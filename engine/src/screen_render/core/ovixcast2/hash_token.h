#pragma once
#include <string>

// The session token digest that later messages of a session carry as "tokon":
// the MD5 of the token's bytes as sent, in upper-case hex, nothing added.
std::string hashToken(const std::string& token);
