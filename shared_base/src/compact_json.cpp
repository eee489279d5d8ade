/*
 * Serialises through a writer configured afresh on each call, so calls share no state.
 */
#include "shared_base/compact_json.h"

#include <memory>
#include <sstream>

namespace ovix_base {

std::string writeCompactJson(const Json::Value& value, bool lineFeed) {
  Json::StreamWriterBuilder builder;
  // An empty indentation also removes line breaks and the blanks around colons.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(value, &out);
  if (lineFeed) out << '\n';
  return out.str();
}

}  // namespace ovix_base
