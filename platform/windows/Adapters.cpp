#include "platform/Adapters.h"

#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <vector>

namespace platform {

namespace {

std::string Ipv4Text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) {
    return "0.0.0.0";
  }
  return text;
}

}  // namespace

// The IP helper's list in its order, loopback left out, the first IPv4
// address of each adapter with the mask of its prefix; an adapter that is up
// without IPv4 gives 0.0.0.0/0.0.0.0.
bool GetAdaptersIpv4(std::vector<ADAPTER_IPV4>& list) {
  list.clear();
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the two calls; a few tries settle it.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result =
        ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == ERROR_NO_DATA) {
    return true;
  }
  if (result != NO_ERROR) {
    return false;
  }
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    ADAPTER_IPV4 entry{"0.0.0.0", "0.0.0.0", {}};
    if (adapter->FriendlyName != nullptr) {
      entry.strName = Utf16ToUtf8(reinterpret_cast<const char16_t*>(adapter->FriendlyName));
    }
    bool bHasIpv4 = false;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) {
        continue;
      }
      entry.strAddress = Ipv4Text(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
      ULONG mask = 0;
      if (::ConvertLengthToIpv4Mask(unicast->OnLinkPrefixLength, &mask) == NO_ERROR) {
        in_addr maskAddress = {};
        maskAddress.s_addr = mask;
        entry.strMask = Ipv4Text(maskAddress);
      }
      bHasIpv4 = true;
      break;
    }
    if (bHasIpv4 || adapter->OperStatus == IfOperStatusUp) {
      list.push_back(entry);
    }
  }
  return true;
}

}  // namespace platform
