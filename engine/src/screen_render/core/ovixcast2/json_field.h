#pragma once
// Conversions from received JSON that never throw: jsoncpp raises an exception
// for a value of the wrong type, and one malformed message must not stop the
// signalling thread.
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

// The member `key` of `object`; null when `object` is not an object, has no such
// member, or the member is JSON null (all of which count as absent).
const Json::Value* jsonMember(const Json::Value& object, const char* key);

// Reads an int32: integers in range, reals truncated toward zero, true/false as
// 1/0. False (and `out` unchanged) when absent or of another type.
bool readJsonInt(const Json::Value& object, const char* key, int32_t& out);

// Reads a text: strings unchanged, numbers and booleans as their text. False (and
// `out` unchanged) when absent, an array or an object.
bool readJsonText(const Json::Value& object, const char* key, std::string& out);

// Parses `text` with a default-configured Json::Reader. False on a syntax error
// and on input the reader refuses by throwing (nesting deeper than its limit);
// `errors`, when given, receives the reader's message.
bool parseJsonText(const std::string& text, Json::Value& root, std::string* errors = nullptr);
