#pragma once
#include <string>

namespace castcode {

// Base of the requests the client sends; each writes itself as one compact JSON text.
struct CommonJson {
  explicit CommonJson(std::string command) : cmd(std::move(command)) {}
  virtual ~CommonJson() = default;

  // Throws when a text member is not valid UTF-8, which JSON cannot carry.
  virtual std::string toJson() const = 0;

  std::string cmd;
};

}  // namespace castcode
