/*
 * Checks how OvixCastPortManager hands out even ports from a range, takes them back and reports
 * exhaustion with 0. Its state is a set of used ports and a cursor that moves on after each port
 * given out, so the answers depend on the order of calls. Several tests first drain the range with
 * takeAll, which brings the cursor back to the minimum, and then release chosen ports to steer the
 * search.
 */
#include "core/media/common/ovix_cast_port_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ends only because 0 means "none left", so 0 can never be a real port here.
std::vector<uint16_t> takeAll(OvixCastPortManager& m) {
  std::vector<uint16_t> ports;
  for (uint16_t p = m.GetFreePort(); p != 0; p = m.GetFreePort()) ports.push_back(p);
  return ports;
}

// The range 20000..20099 holds 100 numbers, and the 50 even ones run from 20000 to 20098.
TEST(OvixCastPortManager, DefaultRangeGivesFiftyEvenPortsInOrderThenZero) {
  OvixCastPortManager m;
  std::vector<uint16_t> ports = takeAll(m);
  ASSERT_EQ(ports.size(), 50u);
  for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i], 20000 + 2 * i);
  EXPECT_EQ(m.GetFreePort(), 0);
}

TEST(OvixCastPortManager, ReleasedPortIsTheOnlyOneLeftWhenExhausted) {
  OvixCastPortManager m;
  takeAll(m);
  m.ReleasePort(20042);
  EXPECT_EQ(m.GetFreePort(), 20042);
  EXPECT_EQ(m.GetFreePort(), 0);
}

TEST(OvixCastPortManager, HandsOutRoundRobinNotLowestFree) {
  OvixCastPortManager m;
  EXPECT_EQ(m.GetFreePort(), 20000);
  EXPECT_EQ(m.GetFreePort(), 20002);
  m.ReleasePort(20000);
  // The cursor goes on after the last port given out.
  EXPECT_EQ(m.GetFreePort(), 20004);
}

TEST(OvixCastPortManager, SkipsUsedPortAtTheCursor) {
  OvixCastPortManager m;
  takeAll(m);
  // The cursor is back at 20000, which is still used.
  m.ReleasePort(20002);
  EXPECT_EQ(m.GetFreePort(), 20002);
}

TEST(OvixCastPortManager, SearchWrapsFromTheTopInsteadOfPassingTheMaximum) {
  OvixCastPortManager m;
  takeAll(m);
  // Frees and retakes 49 ports, 20000 to 20096, while 20098 stays used. This leaves the cursor on
  // the last even port, from where the search has to wrap.
  for (uint16_t p = 20000; p <= 20096; p += 2) m.ReleasePort(p);
  for (uint16_t p = 20000; p <= 20096; p += 2) ASSERT_EQ(m.GetFreePort(), p);
  // Cursor at 20098, which is used; 20000 is the free one.
  m.ReleasePort(20000);
  EXPECT_EQ(m.GetFreePort(), 20000);
}

TEST(OvixCastPortManager, ReleaseOutsideTheRangeChangesNothing) {
  OvixCastPortManager m;
  takeAll(m);
  // Neighbours on both sides, zero and a far port must not free anything or touch memory beyond
  // the set.
  for (uint16_t port : {20100, 0, 19998, 20099 + 1000}) m.ReleasePort(port);
  EXPECT_EQ(m.GetFreePort(), 0);
}

// The set covers 1000 ports, so a range starting at 40000 ends at 40999 at the latest.
TEST(OvixCastPortManager, SetPortRangeTable) {
  struct Case {
    uint16_t min, max;
    uint16_t expectMin, expectMax;
  };
  const Case cases[] = {
      {20100, 20050, 20000, 20099},  // inverted: defaults
      {20000, 20000, 20000, 20099},  // empty: defaults
      {30000, 30009, 30000, 30009},
      {40000, 65535, 40000, 40999},  // wider than the used-port set: cut to it
  };
  for (const Case& c : cases) {
    OvixCastPortManager m;
    m.setPortRange(c.min, c.max);
    EXPECT_EQ(m.minimum(), c.expectMin) << c.min << ".." << c.max;
    EXPECT_EQ(m.maximum(), c.expectMax) << c.min << ".." << c.max;
    std::vector<uint16_t> ports = takeAll(m);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front(), c.expectMin);
    for (uint16_t p : ports) {
      EXPECT_GE(p, c.expectMin);
      EXPECT_LE(p, c.expectMax);
    }
  }
}

// After 65534 the next step is 65536, which is 0 in 16 bits; the search must stop there instead of
// running on from port 0.
TEST(OvixCastPortManager, RangeEndingAtTopPortNeverWrapsToZero) {
  OvixCastPortManager m;
  m.setPortRange(65530, 65535);
  EXPECT_EQ(takeAll(m), (std::vector<uint16_t>{65530, 65532, 65534}));
}

}  // namespace
