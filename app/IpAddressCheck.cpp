/*
 * Converts between dotted IPv4 text and a 32-bit number whose top byte holds the first part, and
 * tests such numbers against a mask. ParseIPAddress splits the trimmed text and validates each
 * part through WideTextToInt and a round trip back to text. IsValidIPAddress and
 * IsOnAdapterNetwork both go through it, while the mask, edge and reserved checks take only the
 * numbers it produces.
 */
#include "app/IpAddressCheck.h"

#include <unicode/uchar.h>

#include <limits>
#include <string>
#include <vector>

#include "global/TextUtils.h"
#include "platform/Utf.h"

int32_t WideTextToInt(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && u_isspace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // One past the 32-bit limit is enough to know the value saturates.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping stops the 64-bit value from overflowing on long digit runs. kLimit is 2147483648,
    // so "-2147483648" gives exactly INT32_MIN and "99999999999" saturates to INT32_MAX.
    if (value > kLimit)
      value = kLimit;
  }
  if (negative)
    return value >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-value);
  return value >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

bool IsValidIPAddress(std::u16string_view text) {
  uint32_t nAddress = 0;
  return ParseIPAddress(text, nAddress);
}

bool ParseIPAddress(std::u16string_view text, uint32_t& nAddress) {
  std::vector<std::u16string> parts;
  SplitText(TrimText(text), u'.', parts);
  if (parts.size() != 4)
    return false;
  uint32_t nValue = 0;
  for (const std::u16string& part : parts) {
    const int32_t value = WideTextToInt(part);
    // The round trip rejects signs, leading zeros, blanks and trailing junk.
    if (value < 0 || value > 255 || IntToText(value) != part)
      return false;
    nValue = (nValue << 8) | static_cast<uint32_t>(value);
  }
  nAddress = nValue;
  return true;
}

std::u16string IPAddressText(uint32_t nAddress) {
  std::u16string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty())
      text += u'.';
    text += IntToText(static_cast<int32_t>((nAddress >> shift) & 0xFF));
  }
  return text;
}

bool IsReservedAddress(uint32_t nAddress) {
  const uint32_t nFirst = nAddress >> 24;
  return nFirst == 0 || nFirst == 127 || nFirst >= 224;
}

bool IsUsableMask(uint32_t nMask) {
  // Contiguous from the top: the zero bits below the ones form 2^n - 1.
  const uint32_t nHost = ~nMask;
  return nMask != 0 && (nHost & (nHost + 1)) == 0;
}

bool IsSubnetEdge(uint32_t nAddress, uint32_t nMask) {
  const uint32_t nHost = ~nMask;
  if (nHost <= 1)
    return false;
  const uint32_t nHostPart = nAddress & nHost;
  // With a /24 mask nHost is 0xFF, so x.y.z.0 and x.y.z.255 are the edges.
  return nHostPart == 0 || nHostPart == nHost;
}

bool IsOnAdapterNetwork(uint32_t nAddress, uint32_t nMask, const std::vector<platform::ADAPTER_IPV4>& adapters) {
  for (const platform::ADAPTER_IPV4& adapter : adapters) {
    uint32_t nAdapter = 0;
    if (!ParseIPAddress(platform::Utf8ToUtf16(adapter.strAddress), nAdapter) || nAdapter == 0)
      continue;
    if ((nAdapter & nMask) == (nAddress & nMask))
      return true;
  }
  return false;
}
