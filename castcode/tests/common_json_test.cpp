/*
 * Builds requests through small factories and compares their complete JSON text, so member order,
 * spacing and value types all count. The factories return the base type, which lets one table call
 * toJson() on different kinds of request. A separate case expects the JSON library's exception to
 * reach the caller.
 */
#include "core/common_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/heartbeat_req.h"
#include "core/login_req.h"
#include "core/register_req.h"

namespace {

// Checksum and timestamp are set by hand to fixed values, so the expected text can be a plain
// literal.
std::unique_ptr<castcode::CommonJson> login() {
  auto req = std::make_unique<castcode::LoginReq>("dev-1");
  req->checksum = "0123456789abcdef0123456789abcdef";
  req->timestamp = "20240131235959";
  return req;
}

std::unique_ptr<castcode::CommonJson> heartbeat() {
  auto req = std::make_unique<castcode::HeartbeatReq>();
  req->token = "tok";
  req->running_time = "15";
  return req;
}

std::unique_ptr<castcode::CommonJson> registration(const std::string& ips) {
  auto req = std::make_unique<castcode::RegisterReq>("dev-1", ips);
  req->setToken("tok");
  return req;
}

TEST(CommonJsonTest, RequestsAreWrittenCompactWithSortedMembersAndTheirTypes) {
  struct Case {
    const char* name;
    std::unique_ptr<castcode::CommonJson> request;
    const char* text;
  };
  Case cases[] = {
      {"login", login(),
       R"({"cmd":"login","data":{"checksum":"0123456789abcdef0123456789abcdef","ctype":101,)"
       R"("deviceid":"dev-1","timestamp":"20240131235959"}})"},
      // running_time is a string, seq a number.
      {"heartbeat", heartbeat(), R"({"cmd":"heartbeat","running_time":"15","seq":141,"token":"tok"})"},
      // Here seq is a string.
      {"registration", registration("10.0.0.2"),
       R"({"cmd":"reg","data":{"deviceinfo":{"devicecap":0,"deviceid":"dev-1","devicetype":0,"ips":"10.0.0.2"}},)"
       R"("seq":"1","token":"tok"})"},
      // UTF-8 goes out as it is, not as \u escapes.
      {"UTF-8 text", registration("客厅"),
       R"({"cmd":"reg","data":{"deviceinfo":{"devicecap":0,"deviceid":"dev-1","devicetype":0,"ips":"客厅"}},)"
       R"("seq":"1","token":"tok"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.request->toJson(), c.text) << c.name;
}

TEST(CommonJsonTest, TextThatIsNotUtf8CannotBeWritten) {
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so writing must throw rather than drop
  // or replace them.
  EXPECT_THROW(registration("\xff\xfe")->toJson(), nlohmann::json::type_error);
}

}  // namespace
