#pragma once
// The compact JSON form the receiver sends: no blanks, members in byte order of their keys,
// one line feed at the end, and texts as UTF-8 bytes (never "\uXXXX" escapes).
#include <json/json.h>

#include <string>

namespace ovix_base {

// `lineFeed`: end with one line feed, as every text on the wire does.
std::string writeCompactJson(const Json::Value& value, bool lineFeed = true);

}  // namespace ovix_base
