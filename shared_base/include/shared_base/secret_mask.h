#pragma once
// Log lines never show secrets: the values of the given keys are replaced by "***" in a text
// that may be JSON, JSON embedded as an escaped string, cut short, or not JSON at all.
#include <initializer_list>
#include <string>

namespace ovix_base {

// `mask` replaces each value, in quotes.
std::string maskJsonSecrets(const std::string& text, std::initializer_list<const char*> keys,
                            const char* mask = "***");

// Every UUID form and every run of 32 or more hexadecimal digits shown as "***", so a text
// that does not parse cannot carry a token or digest past the key masking.
std::string maskTokenLike(const std::string& text);

}  // namespace ovix_base
