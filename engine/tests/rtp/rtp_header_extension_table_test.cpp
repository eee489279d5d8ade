/*
 * Checks the table that links RTP header extension ids to types and adds up the bytes they take.
 * The tests cover which registrations are accepted, what a repeated or conflicting one changes,
 * and how removal undoes it.
 */
#include "core/media/rtp/rtp_header_extension_table.h"

#include <gtest/gtest.h>

namespace {

TEST(RtpHeaderExtensionTableTest, RegistrationRules) {
  // The one-byte extension format has four bits for the id, with 0 used for padding and 15
  // reserved, and four bits for the length minus one. That leaves ids 1 to 14 and lengths 1 to 16;
  // the cases sit on and just outside these bounds.
  const struct {
    const char* name;
    uint8_t id;
    int type;
    uint8_t length;
    bool ok;
  } cases[] = {
      {"id 0", 0, kRtpExtensionTransportSequenceNumber, 2, false},
      {"id 15", 15, kRtpExtensionTransportSequenceNumber, 2, false},
      {"type 4", 5, 4, 2, false},
      {"type 0", 5, 0, 2, false},
      {"length 17", 5, kRtpExtensionTransportSequenceNumber, 17, false},
      {"length 0", 5, kRtpExtensionTransportSequenceNumber, 0, false},
      {"id 1", 1, kRtpExtensionTransportSequenceNumber, 2, true},
      {"id 14, length 16", 14, kRtpExtensionAbsoluteSendTime, 16, true},
  };
  for (const auto& c : cases) {
    // A new table for each case, so that an earlier registration cannot take the id.
    RtpHeaderExtensionTable table;
    EXPECT_EQ(table.Register(c.id, static_cast<RtpExtensionType>(c.type), c.length), c.ok) << c.name;
  }
}

TEST(RtpHeaderExtensionTableTest, SameRegistrationTwiceKeepsTheSize) {
  RtpHeaderExtensionTable table;
  ASSERT_TRUE(table.RegisterByType(5, kRtpExtensionTransportSequenceNumber));
  // One element header byte plus two value bytes.
  EXPECT_EQ(table.TotalSize(), 3u);
  EXPECT_TRUE(table.RegisterByType(5, kRtpExtensionTransportSequenceNumber));
  EXPECT_EQ(table.TotalSize(), 3u);
  // The id is taken by another type.
  EXPECT_FALSE(table.RegisterByType(5, kRtpExtensionAbsoluteSendTime));
  EXPECT_EQ(table.GetType(5), kRtpExtensionTransportSequenceNumber);
  EXPECT_EQ(table.GetId(kRtpExtensionTransportSequenceNumber), 5);

  table.Deregister(kRtpExtensionTransportSequenceNumber);
  EXPECT_EQ(table.TotalSize(), 0u);
  EXPECT_EQ(table.GetType(5), kRtpExtensionNone);
  table.Deregister(kRtpExtensionTransportSequenceNumber);  // nothing registered: no change
  EXPECT_EQ(table.TotalSize(), 0u);
}

TEST(RtpHeaderExtensionTableTest, KnownValueLengths) {
  EXPECT_EQ(RtpHeaderExtensionTable::ValueLength(kRtpExtensionTransmissionTimeOffset), 3);
  EXPECT_EQ(RtpHeaderExtensionTable::ValueLength(kRtpExtensionAbsoluteSendTime), 3);
  EXPECT_EQ(RtpHeaderExtensionTable::ValueLength(kRtpExtensionTransportSequenceNumber), 2);
  EXPECT_EQ(RtpHeaderExtensionTable::ValueLength(kRtpExtensionNone), 0);
}

}  // namespace
