#pragma once
// Reads message members in order: the first missing mandatory key ends the decode, later reads
// included, so the fields from there on keep their constructed values.
#include <json/json.h>

#include <string>

#include "shared_base/json_member.h"

namespace ovix_conn {

class JsonFields {
 public:
  explicit JsonFields(const Json::Value& object) : object_(object) {}

  template <typename T>
  bool need(const char* key, T& out) {
    if (!ok_) return false;
    if (!present(key)) {
      ok_ = false;
      return false;
    }
    convert(object_[key], out);
    return true;
  }

  template <typename T>
  void opt(const char* key, T& out) {
    if (ok_ && present(key)) convert(object_[key], out);
  }

  template <typename T>
  void opt(const char* key, T& out, const T& whenAbsent) {
    if (!ok_) return;
    if (present(key)) {
      convert(object_[key], out);
    } else {
      out = whenAbsent;
    }
  }

  bool ok() const { return ok_; }
  bool present(const char* key) const { return ovix_base::jsonHas(object_, key); }

 private:
  // jsoncpp's conversions; an unconvertible member throws Json::LogicError.
  static void convert(const Json::Value& v, int& out) { out = v.asInt(); }
  static void convert(const Json::Value& v, bool& out) { out = v.asBool(); }
  static void convert(const Json::Value& v, std::string& out) { out = v.asString(); }

  const Json::Value& object_;
  bool ok_ = true;
};

}  // namespace ovix_conn
