/*
 * Table-driven tests of the IPv4 text parsing and address checks. Each row runs under SCOPED_TRACE
 * naming its input, so a failing row can be told from the others.
 */
#include "app/IpAddressCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/Utf.h"

// Four decimal parts of 0 to 255 with no leading zeros; white space is trimmed and one stray dot
// at either end is tolerated.
TEST(IsValidIPAddress, AcceptsDottedQuadsWithoutLeadingZeros) {
  const struct {
    const char16_t* text;
    bool valid;
  } kCases[] = {
      {u"192.168.1.5", true},
      {u"0.0.0.0", true},
      {u"255.255.255.255", true},
      {u"255.0.255.0", true},
      {u"192.168.001.5", false},
      {u"192.168.1", false},
      {u"192.168.1.256", false},
      {u"192..168.1", false},
      {u"192.168..1.5", false},
      {u"+1.2.3.4", false},
      {u"-1.2.3.4", false},
      {u"1.2.3.4x", false},
      {u"1.2.3.4.5", false},
      {u"1.2.3.00", false},
      {u"1.2.3.4294967301", false},  // would wrap to 5 without saturation
      {u"1.2. 3.4", false},
      // Trimmed at both ends with the wide white-space classification.
      {u" 192.168.1.5 ", true},
      {u"\t192.168.1.5\r\n", true},
      // One dot at either end is dropped by the split, two are not.
      {u"192.168.1.5.", true},
      {u".192.168.1.5", true},
      {u"..192.168.1.5", false},
      {u"192.168.1.5..", false},
      {u"", false},
      {u"   ", false},
      {u"abc", false},
  };
  // The UTF-8 trace names the failing input text.
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.text));
    EXPECT_EQ(IsValidIPAddress(row.text), row.valid);
  }
}

// Leading white space and one sign are read, digits stop at the first other character, no digits
// give 0, and values past the int32 range saturate: "99999999999" gives 2147483647.
TEST(WideTextToInt, FollowsTheRuntimeConversion) {
  const struct {
    const char16_t* text;
    int32_t value;
  } kCases[] = {
      {u"131", 131},
      {u"  42", 42},
      {u"+7", 7},
      {u"-12", -12},
      {u"131?x", 131},
      {u"", 0},
      {u"x5", 0},
      {u"- 5", 0},
      {u"2147483647", std::numeric_limits<int32_t>::max()},
      {u"99999999999", std::numeric_limits<int32_t>::max()},
      {u"-2147483648", std::numeric_limits<int32_t>::min()},
      {u"-99999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.text));
    EXPECT_EQ(WideTextToInt(row.text), row.value);
  }
}

TEST(ParseIPAddress, GivesTheNumberOfWhatIsValidIPAddressAccepts) {
  const struct {
    const char16_t* text;
    bool valid;
    uint32_t value;
    const char16_t* dotted;
  } kCases[] = {
      {u"192.168.1.5", true, 0xC0A80105u, u"192.168.1.5"},
      {u" 10.0.0.1. ", true, 0x0A000001u, u"10.0.0.1"},
      {u"0.0.0.0", true, 0u, u"0.0.0.0"},
      {u"255.255.255.255", true, 0xFFFFFFFFu, u"255.255.255.255"},
      {u"1.2.3.04", false, 0u, nullptr},
      {u"1.2.3", false, 0u, nullptr},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.text));
    // A number no valid row yields, so any write on refusal shows.
    uint32_t value = 7;
    EXPECT_EQ(ParseIPAddress(row.text, value), row.valid);
    EXPECT_EQ(IsValidIPAddress(row.text), row.valid);
    if (!row.valid) {
      EXPECT_EQ(value, 7u) << "a refused text leaves the number alone";
      continue;
    }
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(IPAddressText(value), row.dotted);
  }
}

TEST(IsReservedAddress, RefusesThisNetworkLoopbackAndFromMulticastUp) {
  const struct {
    uint32_t address;
    bool reserved;
  } kCases[] = {
      {0x00000000u, true}, {0x00FFFFFFu, true}, {0x01000000u, false}, {0x7EFFFFFFu, false},
      {0x7F000000u, true}, {0x7FFFFFFFu, true}, {0x80000000u, false}, {0xDFFFFFFFu, false},
      {0xE0000000u, true}, {0xEFFFFFFFu, true}, {0xF0000001u, true},  {0xFFFFFFFFu, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(IPAddressText(row.address)));
    EXPECT_EQ(IsReservedAddress(row.address), row.reserved);
  }
}

// Ones must run unbroken from the top bit down: 0 has none, 0x7FFFFFFF lacks the top bit, and
// 0xFFFFFF01 has a stray low one.
TEST(IsUsableMask, TakesOnlyOneBitsFromTheTop) {
  const struct {
    uint32_t mask;
    bool usable;
  } kCases[] = {
      {0xFFFFFF00u, true},  {0x80000000u, true},  {0xFFFFFFFFu, true},  {0xFFFFFFFEu, true},  {0x00000000u, false},
      {0xFF00FF00u, false}, {0x01020304u, false}, {0x7FFFFFFFu, false}, {0xFFFFFF01u, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(IPAddressText(row.mask)));
    EXPECT_EQ(IsUsableMask(row.mask), row.usable);
  }
}

TEST(IsSubnetEdge, FindsNetworkAndBroadcastButNotInPointToPointOrHostSubnets) {
  const struct {
    uint32_t address;
    uint32_t mask;
    bool edge;
  } kCases[] = {
      {0xC0A80100u, 0xFFFFFF00u, true},                                      // 192.168.1.0/24
      {0xC0A801FFu, 0xFFFFFF00u, true},                                      // 192.168.1.255/24
      {0xC0A80101u, 0xFFFFFF00u, false},                                     // 192.168.1.1/24
      {0xC0A801FEu, 0xFFFFFF00u, false},                                     // 192.168.1.254/24
      {0xC0A80100u, 0xFFFFFE00u, false},                                     // 192.168.1.0/23 is a host
      {0x0AFFFFFFu, 0xFF000000u, true},                                      // 10.255.255.255/8
      {0xC0A80104u, 0xFFFFFFFCu, true},                                      // 192.168.1.4/30
      {0xC0A80107u, 0xFFFFFFFCu, true},                                      // 192.168.1.7/30
      {0xC0A80105u, 0xFFFFFFFCu, false},                                     // 192.168.1.5/30
      {0xC0A80104u, 0xFFFFFFFEu, false},                                     // /31: both are hosts
      {0xC0A80105u, 0xFFFFFFFEu, false}, {0xC0A80105u, 0xFFFFFFFFu, false},  // /32: the host itself
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(IPAddressText(row.address) + u"/" + IPAddressText(row.mask)));
    EXPECT_EQ(IsSubnetEdge(row.address, row.mask), row.edge);
  }
}
