/*
 * Checks how the C records for pairing and update packages become the server's own objects, and
 * how pairing data is written to and read from JSON. A pair record goes through assignFrom and
 * then encode, and the tests look at which keys appear for which field values. Decoding is tested
 * for its defaults and for stopping early, copying for independence between the objects. The
 * update package list and the fixed-size text field helpers, on which these records depend, are
 * covered at the end.
 */
#include "common/comstruct/tavo_pair_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/comstruct/field_text.h"
#include "common/comstruct/ovix_conn_update_pack_list.h"

namespace {

using ovix_conn::TavoPairInfo;

// dhcp stays 0 from the memset, which makes this a static address record; a test that wants DHCP
// sets it afterwards.
OvixConnPairInfo record() {
  OvixConnPairInfo r;
  std::memset(&r, 0, sizeof(r));
  ovix_conn::copyToField(r.ssid, "HomeNet");
  ovix_conn::copyToField(r.password, "s3cret");
  ovix_conn::copyToField(r.receiverIp, "192.0.2.10");
  r.wpaMode = 2;
  r.ft = 9;
  r.dpRes = 1;
  r.localAp = 1;
  ovix_conn::copyToField(r.ip, "192.0.2.20");
  ovix_conn::copyToField(r.mask, "255.255.255.0");
  ovix_conn::copyToField(r.gw, "192.0.2.1");
  return r;
}

Json::Value encoded(const OvixConnPairInfo& r) {
  TavoPairInfo info;
  info.assignFrom(r);
  // Starts from an empty object rather than null, so a key check works whatever encode writes.
  Json::Value v(Json::objectValue);
  info.encode(v);
  return v;
}

TEST(TavoPairInfo, StaticAddressRecordEncodesEveryMember) {
  Json::Value v = encoded(record());
  EXPECT_EQ(v["ssid"], "HomeNet");
  EXPECT_EQ(v["password"], "s3cret");
  EXPECT_EQ(v["receiver_ip"], "192.0.2.10");
  EXPECT_EQ(v["wpa_mode"], 2);
  EXPECT_EQ(v["ft"], 9);
  EXPECT_EQ(v["dp_res"], 1);
  EXPECT_EQ(v["local_ap"], true);
  // An unset flag is still written, as false, while an empty device id is left out altogether.
  EXPECT_EQ(v["ssid_hidden"], false);
  EXPECT_FALSE(v.isMember("device_id"));
  Json::Value ip(Json::objectValue);
  ip["dhcp"] = false;
  ip["ip"] = "192.0.2.20";
  ip["mask"] = "255.255.255.0";
  ip["gw"] = "192.0.2.1";
  // Comparing the whole object also fails on an extra key, which single member checks would miss.
  EXPECT_EQ(v["ip_info"], ip);
}

TEST(TavoPairInfo, OptionalMembersAreLeftOutAsTheRecordSays) {
  struct Case {
    const char* name;
    int wpaMode, dpRes, dhcp;
    const char* receiverIp;
    bool wpaWritten, dpWritten, receiverIpWritten;
  };
  // Minus one leaves a mode out, but 0 is a real value and is written. An empty receiver address
  // is left out too.
  const Case cases[] = {
      {"absent modes", -1, -1, 0, "192.0.2.10", false, false, true},
      {"wpa mode 0 is a mode", 0, 0, 0, "192.0.2.10", true, true, true},
      {"empty receiver ip", 3, -1, 0, "", true, false, false},
      {"dhcp", 3, 2, 1, "192.0.2.10", true, true, true},
  };
  for (const auto& c : cases) {
    OvixConnPairInfo r = record();
    r.wpaMode = c.wpaMode;
    r.dpRes = c.dpRes;
    r.dhcp = c.dhcp;
    ovix_conn::copyToField(r.receiverIp, c.receiverIp);
    Json::Value v = encoded(r);
    EXPECT_EQ(v.isMember("wpa_mode"), c.wpaWritten) << c.name;
    EXPECT_EQ(v.isMember("dp_res"), c.dpWritten) << c.name;
    EXPECT_EQ(v.isMember("receiver_ip"), c.receiverIpWritten) << c.name;
    // The record still holds the address, mask and gateway from record(), yet with DHCP on only
    // the dhcp flag may be written.
    if (c.dhcp) {
      Json::Value onlyDhcp(Json::objectValue);
      onlyDhcp["dhcp"] = true;
      EXPECT_EQ(v["ip_info"], onlyDhcp) << c.name;
    }
  }
}

TEST(TavoPairInfo, DeepCopyAndDhcpCopyDropsAddresses) {
  TavoPairInfo a;
  a.assignFrom(record());
  // ip_info is held through a pointer, so a copy that shared it would see the change made to a on
  // the next line.
  TavoPairInfo b(a);
  a.ip_info->ip = "changed";
  EXPECT_EQ(b.ip_info->ip, "192.0.2.20");

  ovix_conn::TavoIPConf conf;
  conf.dhcp = true;
  conf.ip = "192.0.2.5";
  // Copying a configuration with DHCP on keeps the flag but drops the address, even though the
  // source has one.
  ovix_conn::TavoIPConf copy(conf);
  EXPECT_TRUE(copy.dhcp);
  EXPECT_TRUE(copy.ip.empty());

  TavoPairInfo none;
  // With no address object, encode must skip the ip_info key rather than follow the empty pointer,
  // and still write the rest.
  none.ip_info.reset();
  Json::Value v(Json::objectValue);
  none.encode(v);
  EXPECT_FALSE(v.isMember("ip_info"));
  EXPECT_TRUE(v.isMember("ssid_hidden"));
}

TEST(TavoPairInfo, DecodeKeepsDefaultsAndStopsAtMissingMandatoryKeys) {
  Json::Value v;
  v["ssid"] = "Net";
  v["password"] = "pw";
  v["ip_info"]["dhcp"] = true;
  TavoPairInfo info;
  EXPECT_TRUE(info.decode(v));
  EXPECT_EQ(info.ft, TavoPairInfo::kDefaultFt);
  // Fixes the number itself, so a changed constant does not pass unnoticed through the line above.
  EXPECT_EQ(info.ft, 134217727);
  EXPECT_TRUE(info.ip_info->dhcp);

  Json::Value noPassword;
  noPassword["ssid"] = "Other";
  TavoPairInfo partial;
  // Decoding returns false at the missing password, but the network name read before it stays
  // stored. A failed decode therefore does not leave the object untouched.
  EXPECT_FALSE(partial.decode(noPassword));
  EXPECT_EQ(partial.ssid, "Other");

  Json::Value noIp = v;
  // ip_info is mandatory as well: the same value decoded successfully before this key was removed.
  noIp.removeMember("ip_info");
  EXPECT_FALSE(TavoPairInfo().decode(noIp));
  EXPECT_FALSE(TavoPairInfo().decode(Json::Value(Json::objectValue)));
}

OvixConnUpdatePackInfo pack(int model, const char* url) {
  OvixConnUpdatePackInfo p;
  std::memset(&p, 0, sizeof(p));
  p.tavoModel = model;
  ovix_conn::copyToField(p.fileUrl, url);
  ovix_conn::copyToField(p.tavoFirmVer, "f1");
  return p;
}

TEST(OvixConnUpdatePackList, AppendKeepsDuplicatesAndUpdateReplacesTheFirstOrAppends) {
  ovix_conn::OvixConnUpdatePackList list;
  list.Append(pack(3, "http://a"));
  list.Append(pack(3, "http://b"));
  // Two packages for model 3 are kept side by side, and Find returns the earlier one.
  EXPECT_EQ(list.Find(3)->fileUrl, "http://a");

  // The first two updates both hit record 0, so d replaces c and the duplicate b stays as it was.
  // Model 5 has no record and is appended, which makes three in all.
  list.UpdatePackRecord("f2", "s2", "http://c", "MD5C", 3);
  list.UpdatePackRecord("f3", "s3", "http://d", "MD5D", 3);
  list.UpdatePackRecord("f5", "s5", "http://e", "MD5E", 5);
  ASSERT_EQ(list.records().size(), 3u);
  EXPECT_EQ(list.records()[0].fileUrl, "http://d");
  EXPECT_EQ(list.records()[0].tavoFirmVer, "f3");
  EXPECT_EQ(list.records()[1].fileUrl, "http://b");
  EXPECT_EQ(list.records()[2].tavoModel, 5);
  EXPECT_EQ(list.Find(5)->fileMd5, "MD5E");
  EXPECT_EQ(list.Find(4), nullptr);
}

TEST(FieldText, StopsAtTheFieldEndWithoutANul) {
  // The four characters fill the field and leave no room for a NUL, so reading must stop at the
  // array size.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(ovix_conn::fieldText(full), "abcd");
  char cut[4];
  // Copying always keeps room for the NUL: of "longer", a field of four bytes takes three
  // characters.
  ovix_conn::copyToField(cut, "longer");
  EXPECT_STREQ(cut, "lon");
}

}  // namespace
