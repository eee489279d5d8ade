// What the receiver's DNS-SD record is built from.
#include "zeroconf/receiver_service_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds one record and checks all of it: the instance name joins a fixed prefix, the device name
// and the id with "@", and the TXT entries are compared as a list, so their order counts.
TEST(ReceiverServiceRecord, RecordCarriesNamePortAndTxtInOrder) {
  ReceiverServiceSettings s;
  s.deviceName = "Meeting K\xC3\xA4se";
  s.deviceId = "0a1b2c3d4e5f";
  s.basePort = 8188;
  s.maxResolution = 2;
  s.maxFrameRate = 30;
  s.featureFlags = 63;
  s.screenOrientation = 0;
  ReceiverServiceRecord r = ReceiverServiceRecord::build(s);
  EXPECT_EQ(r.name, "OvixCastReceiver@Meeting K\xC3\xA4se@0a1b2c3d4e5f");
  // The published port lies 2 above the base port: 8188 + 2 = 8190.
  EXPECT_EQ(r.port, 8190);
  ZeroconfTxtList expected = {{"device_id", "0a1b2c3d4e5f"},
                              {"name", "Meeting K\xC3\xA4se"},
                              {"max_resolution", "2"},
                              {"max_framerate", "30"},
                              {"ft", "63"},
                              {"screen_orientation", "0"}};
  EXPECT_EQ(r.txt, expected);
}

TEST(ReceiverServiceRecord, InstanceNameFitsOneDnsLabel) {
  const std::string id = "0a1b2c3d4e5f";
  const std::string umlaut = "\xC3\xA4";   // 2 bytes
  const std::string cjk = "\xE4\xBC\x9A";  // 3 bytes
  struct Case {
    const char* what;
    std::string name;
    std::string deviceId;
    std::string expectedName;
  };
  // The whole name may take 63 bytes. "OvixCastReceiver@" uses 17, the second "@" 1 and the id 12,
  // which leaves 33, or 45 without an id. A letter is never split: 32 bytes plus a two-byte letter
  // would make 34, so 32 remain, while eleven three-byte letters fill the 33 exactly.
  const Case cases[] = {
      {"short name kept", "Room 1", id, "Room 1"},
      {"33 bytes exactly fit", std::string(33, 'a'), id, std::string(33, 'a')},
      {"34 bytes cut to 33", std::string(34, 'a'), id, std::string(33, 'a')},
      {"two-byte letter across the limit is dropped whole", std::string(32, 'a') + umlaut + "b", id,
       std::string(32, 'a')},
      {"three-byte letters cut at a boundary",
       cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk, id,
       cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk + cjk},
      {"without a device id the name has 12 more bytes", std::string(60, 'a'), "", std::string(45, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = ReceiverServiceRecord::instanceName(c.name, c.deviceId);
    // The second "@" stays even when the id is empty.
    EXPECT_EQ(name, "OvixCastReceiver@" + c.expectedName + "@" + c.deviceId);
    EXPECT_LE(name.size(), ReceiverServiceRecord::kMaxInstanceNameBytes);
  }
}

TEST(ReceiverServiceRecord, TxtNameKeepsTheWholeDeviceName) {
  ReceiverServiceSettings s;
  s.deviceName = std::string(100, 'n');
  s.deviceId = "0a1b2c3d4e5f";
  ReceiverServiceRecord r = ReceiverServiceRecord::build(s);
  // Index 1 is the "name" entry. It holds all 100 bytes, while the instance name is cut to 17 + 33
  // + 1 + 12 = 63.
  EXPECT_EQ(r.txt[1].second, s.deviceName);
  EXPECT_EQ(r.name.size(), 63u);
}

}  // namespace
