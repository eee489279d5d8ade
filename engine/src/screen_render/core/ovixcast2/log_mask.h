#pragma once
// Engine log lines never carry a PIN, password, offline cast code or session
// token: texts that may hold them go through this before they are logged.
#include <string>

// `text` with the values of the keys "pin", "pass", "offcastcode" and "tokon"
// replaced by "***". Works on raw text, so it also covers JSON embedded as an
// escaped string (a setup's "extinfo"), truncated text and text that is not JSON.
// Every UUID form and every run of 32 or more hexadecimal digits is shown as "***" too, so
// a malformed text cannot carry a token or digest past it.
std::string maskSecrets(const std::string& text);
// Only the values of those keys.
std::string maskSecretKeys(const std::string& text);

// A sender that declared no id is known by its session token: show that as "***".
inline const char* shownSenderId(const std::string& id, bool isToken) { return isToken ? "***" : id.c_str(); }
