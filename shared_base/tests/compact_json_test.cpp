/*
 * Pins the exact bytes of writeCompactJson, against Json::FastWriter for ASCII input and against a
 * literal for non-ASCII text, which must come out as raw UTF-8.
 */
#include "shared_base/compact_json.h"

#include <gtest/gtest.h>

namespace {

TEST(CompactJson, SameBytesAsTheFastWriterForAsciiAndUtf8ForTheRest) {
  Json::Value ascii(Json::objectValue);
  // Keys go in unsorted; both writers emit them in key order, "alpha" first.
  ascii["zeta"] = 1;
  ascii["alpha"] = "text with \"quotes\" and \\ and \t";
  ascii["list"] = Json::Value(Json::arrayValue);
  ascii["list"].append("a");
  ascii["list"].append(-7);
  ascii["nested"]["b"] = true;
  // A null member is still written, as null.
  ascii["nested"]["a"] = Json::Value();
  // 2^32, one more than 32 bits can hold.
  ascii["big"] = Json::Value::Int64(4294967296LL);
  ascii["empty"] = Json::Value(Json::objectValue);
  EXPECT_EQ(ovix_base::writeCompactJson(ascii), Json::FastWriter().write(ascii));

  Json::Value named(Json::objectValue);
  named["DeviceName"] = "Wohnzimmer-Bildschirm-\xC3\xA4\xC3\xB6\xC3\xBC-\xE5\xAE\xA2\xE5\x8E\x85";
  named["msg"] = "probe_rsp";
  EXPECT_EQ(ovix_base::writeCompactJson(named),
            "{\"DeviceName\":\"Wohnzimmer-Bildschirm-\xC3\xA4\xC3\xB6\xC3\xBC-\xE5\xAE\xA2\xE5\x8E\x85\","
            "\"msg\":\"probe_rsp\"}\n");
}

}  // namespace
