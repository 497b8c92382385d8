// The IP form's address checks: the shallow dotted-quad check, the checks
// that keep a box reachable, and the text-to-integer conversion they and the
// page-number parsing rely on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Adapters.h"

// The C runtime's wide text-to-integer conversion: optional leading white
// space and sign, then decimal digits; 0 when there are none. Values outside
// the 32-bit range saturate.
int32_t WideTextToInt(std::u16string_view text);

// Four dot-separated parts after trimming, each "0" or 1..255 without sign,
// leading zeros or other characters. One dot at either end is ignored by the
// split, so "192.168.1.5." passes.
bool IsValidIPAddress(std::u16string_view text);

// The address as a number (first part in the top byte); false when
// IsValidIPAddress refuses the text.
bool ParseIPAddress(std::u16string_view text, uint32_t& nAddress);

// The dotted text of an address number.
std::u16string IPAddressText(uint32_t nAddress);

// 0.0.0.0/8, 127.0.0.0/8 and 224.0.0.0 and above: no box on a LAN can have
// such an address, and the finder ignores a box that claims one.
bool IsReservedAddress(uint32_t nAddress);

// A mask an IPv4 stack takes: one bits from the top, then zero bits, and at
// least one one bit. 255.0.255.0 and 0.0.0.0 are not.
bool IsUsableMask(uint32_t nMask);

// The network or broadcast address of the subnet that address and mask give.
// A /31 or /32 subnet has neither: both /31 addresses are hosts (point to
// point), and a /32 address is the host itself.
bool IsSubnetEdge(uint32_t nAddress, uint32_t nMask);

// Whether some adapter's IPv4 address lies in the subnet that address and
// mask give, so the finder's probe on that adapter reaches the box. Adapters
// without an address (0.0.0.0) or with an unreadable one count for nothing.
bool IsOnAdapterNetwork(uint32_t nAddress, uint32_t nMask, const std::vector<platform::ADAPTER_IPV4>& adapters);
