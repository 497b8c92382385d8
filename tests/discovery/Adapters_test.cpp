// The adapter rules the probe relies on, applied to hand-built getifaddrs lists.
#include "platform/Adapters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using platform::ADAPTER_IPV4;

namespace {

// Owns the nodes and addresses of a fake getifaddrs list.
class FakeIfAddrs {
public:
  FakeIfAddrs() = default;
  // Copying is deleted because each node's ifa_next, ifa_addr and ifa_netmask point into this
  // object's own deques, so a copy's list would still point at the original's storage.
  FakeIfAddrs(const FakeIfAddrs&) = delete;
  FakeIfAddrs& operator=(const FakeIfAddrs&) = delete;

  // An AF_PACKET entry has a zeroed address of that family and no netmask, which is how the fake
  // marks an interface without giving it an IPv4 address.
  FakeIfAddrs& Packet(const char* name, unsigned flags) { return Add(name, flags, Family(AF_PACKET), nullptr); }
  FakeIfAddrs& Inet(const char* name, unsigned flags, const char* address, const char* mask) {
    return Add(name, flags, Ipv4(address), Ipv4(mask));
  }
  // Only the family of the IPv6 entry is set: the rest of the address stays zero and there is no
  // mask, so the code under test can tell it apart from IPv4 only by the family.
  FakeIfAddrs& Inet6(const char* name, unsigned flags) { return Add(name, flags, Family(AF_INET6), nullptr); }
  // An empty fake hands a null head to AdaptersFromIfAddrs, which the "empty list" row expects to
  // give an empty vector.
  const ifaddrs* Head() const { return m_nodes.empty() ? nullptr : &m_nodes.front(); }

private:
  // Each call appends a new zeroed sockaddr_storage. emplace_back on a deque leaves earlier
  // elements where they are, so every pointer handed out stays valid as long as this object lives.
  sockaddr* Family(int family) {
    sockaddr_storage& storage = m_addresses.emplace_back();
    std::memset(&storage, 0, sizeof(storage));
    storage.ss_family = static_cast<sa_family_t>(family);
    return reinterpret_cast<sockaddr*>(&storage);
  }
  sockaddr* Ipv4(const char* text) {
    sockaddr* address = Family(AF_INET);
    inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(address)->sin_addr);
    return address;
  }
  // The node is zeroed, so its ifa_next is null and it ends the list. The previous last node is
  // then linked to it, which keeps the list in call order from Head.
  FakeIfAddrs& Add(const char* name, unsigned flags, sockaddr* address, sockaddr* mask) {
    ifaddrs& node = m_nodes.emplace_back();
    std::memset(&node, 0, sizeof(node));
    // The name pointer is stored, not copied. Every caller passes a string literal, which outlives
    // the list.
    node.ifa_name = const_cast<char*>(name);
    node.ifa_flags = flags;
    node.ifa_addr = address;
    node.ifa_netmask = mask;
    // The first node has no predecessor to link; Head returns it through front().
    if (m_nodes.size() > 1) {
      m_nodes[m_nodes.size() - 2].ifa_next = &node;
    }
    return *this;
  }
  std::deque<ifaddrs> m_nodes;  // deque: nodes keep their addresses
  std::deque<sockaddr_storage> m_addresses;
};

// kUp sets IFF_UP, kLoop adds IFF_LOOPBACK for the loopback row, and kPtp has no IFF_BROADCAST.
// The "down" row uses IFF_NOARP alone, without IFF_UP.
constexpr unsigned kUp = IFF_UP | IFF_BROADCAST;
constexpr unsigned kLoop = IFF_UP | IFF_LOOPBACK;
constexpr unsigned kPtp = IFF_UP | IFF_POINTOPOINT | IFF_NOARP;

TEST(AdaptersFromIfAddrs, FirstIpv4PerInterfaceInKernelOrder) {
  struct Row {
    const char* name;
    std::function<void(FakeIfAddrs&)> fill;
    std::vector<ADAPTER_IPV4> expected;
  };
  const Row rows[] = {
      {"loopback left out",
       [](FakeIfAddrs& l) {
         // As in the kernel's list, the packet entries come first and the IPv4 entries follow. The
         // lo entry carries kLoop, so only eth0 is expected.
         l.Packet("lo", kLoop)
             .Packet("eth0", kUp)
             .Inet("lo", kLoop, "127.0.0.1", "255.0.0.0")
             .Inet("eth0", kUp, "192.0.2.10", "255.255.255.0");
       },
       {{"192.0.2.10", "255.255.255.0", "eth0"}}},
      {"first IPv4 address only",
       [](FakeIfAddrs& l) {
         l.Packet("eth0", kUp)
             .Inet("eth0", kUp, "192.0.2.10", "255.255.255.0")
             .Inet("eth0", kUp, "198.51.100.10", "255.255.0.0");
       },
       {{"192.0.2.10", "255.255.255.0", "eth0"}}},
      {"interface order of the packet entries",
       [](FakeIfAddrs& l) {
         // vc2's packet entry comes before vc1's, and the expected adapters follow that order
         // rather than sorting by name.
         l.Packet("vc2", kUp)
             .Packet("vc1", kUp)
             .Inet("vc2", kUp, "198.51.100.10", "255.255.255.0")
             .Inet("vc1", kUp, "192.0.2.10", "255.255.255.0");
       },
       {{"198.51.100.10", "255.255.255.0", "vc2"}, {"192.0.2.10", "255.255.255.0", "vc1"}}},
      {"up without IPv4 counts as disconnected",
       [](FakeIfAddrs& l) { l.Packet("eth0", kUp).Inet6("eth0", kUp); },
       {{"0.0.0.0", "0.0.0.0", "eth0"}}},
      {"down without IPv4 left out",
       [](FakeIfAddrs& l) {
         l.Packet("tunl0", IFF_NOARP).Packet("eth0", kUp).Inet("eth0", kUp, "192.0.2.10", "255.255.255.0");
       },
       {{"192.0.2.10", "255.255.255.0", "eth0"}}},
      // A second address with a label ("eth0:1") is eth0's, not an adapter of its own.
      {"labelled address counts with its interface",
       [](FakeIfAddrs& l) {
         l.Packet("eth0", kUp)
             .Inet("eth0", kUp, "192.0.2.10", "255.255.255.0")
             .Inet("eth0:1", kUp, "198.51.100.10", "255.255.255.0");
       },
       {{"192.0.2.10", "255.255.255.0", "eth0"}}},
      {"labelled first address",
       [](FakeIfAddrs& l) {
         l.Packet("eth0", kUp)
             .Inet("eth0:home", kUp, "192.0.2.10", "255.255.255.0")
             .Inet("eth0", kUp, "198.51.100.10", "255.255.255.0");
       },
       {{"192.0.2.10", "255.255.255.0", "eth0"}}},
      {"point-to-point /32",
       [](FakeIfAddrs& l) { l.Packet("tun0", kPtp).Inet("tun0", kPtp, "100.64.0.5", "255.255.255.255"); },
       {{"100.64.0.5", "255.255.255.255", "tun0"}}},
      {"empty list", [](FakeIfAddrs&) {}, {}},
  };
  // Each row builds its own list, and the expected triples are address, mask and name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh fake for each row keeps nodes from one row out of the next. It must stay alive
    // through the call, because the list points into it.
    FakeIfAddrs fake;
    row.fill(fake);
    const std::vector<ADAPTER_IPV4> list = platform::AdaptersFromIfAddrs(fake.Head());
    // ASSERT rather than EXPECT, so that the loop below never indexes past either vector.
    ASSERT_EQ(row.expected.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(row.expected[i].strAddress, list[i].strAddress);
      EXPECT_EQ(row.expected[i].strMask, list[i].strMask);
      EXPECT_EQ(row.expected[i].strName, list[i].strName);
    }
  }
}

}  // namespace
