#include "discovery/UdpBroadcastProbe.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include "discovery/DiscoveryLog.h"
#include "discovery/SocketHandle.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string AddressText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) {
    return {};
  }
  return text;
}

std::string ErrorText(int error) { return std::system_category().message(error); }

std::chrono::milliseconds Since(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

// One broadcast address of the sweep while its window is open.
struct Slot {
  CSocketHandle sock;
  Clock::time_point sent;
  Clock::time_point deadline;
  size_t index = 0;                       // of its report in the sweep's addresses
  PROBE_ADDRESS* report = nullptr;        // set again whenever the addresses grow
  std::map<std::string, size_t> ignored;  // per sender, in this window
};

// Address, route and link events of the kernel; an invalid handle when they cannot
// be watched (the sweep then works as without).
CSocketHandle WatchLinks() {
  CSocketHandle sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
  if (sock.IsValid() && ::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    sock.Close();
  }
  return sock;
}

// What the kernel's events since the last look say.
struct LinkEvents {
  bool changed = false;              // an address or link appeared or changed
  std::set<std::string> nowRunning;  // links reported up with a carrier
};

// Reads every waiting event. A full buffer (events lost) counts as a change.
LinkEvents DrainLinkEvents(int fd) {
  LinkEvents events;
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (received < 0) {
      events.changed = events.changed || errno == ENOBUFS;
      if (errno == EINTR || errno == ENOBUFS) {
        continue;
      }
      return events;
    }
    int left = static_cast<int>(received);
    for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // A new route may make a send possible that failed a moment ago.
      if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_NEWROUTE) {
        events.changed = true;
      }
      if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        continue;
      }
      events.changed = true;
      const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
      if ((link->ifi_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) {
        continue;
      }
      int length = static_cast<int>(IFLA_PAYLOAD(header));
      for (const rtattr* attr = IFLA_RTA(link); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
        if (attr->rta_type == IFLA_IFNAME) {
          const char* name = static_cast<const char*>(RTA_DATA(attr));
          events.nowRunning.insert(std::string(name, ::strnlen(name, RTA_PAYLOAD(attr))));
        }
      }
    }
  }
}

// Creates the socket and sends the probe; false (with the reason in the
// report) when nothing went out.
bool Send(Slot& slot, const PROBE_SETTINGS& settings) {
  PROBE_ADDRESS& report = *slot.report;
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(settings.nPort);
  destination.sin_addr.s_addr = inet_addr(report.strBroadcast.c_str());

  // A failed socket() shows up here too, as the failure to enable broadcast.
  slot.sock = CSocketHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int socketError = slot.sock.IsValid() ? 0 : errno;
  const int on = 1;
  if (::setsockopt(slot.sock.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
    report.strFailure = "cannot enable broadcast: " + ErrorText(socketError != 0 ? socketError : errno);
    WriteDiscoveryLog(u"Can't enable boardcast!");
    slot.sock.Close();
    return false;
  }
  const size_t probeLength = sizeof(kQenBoxProbeText) - 1;
  slot.sent = Clock::now();
  if (::sendto(slot.sock.Get(), kQenBoxProbeText, probeLength, 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof(destination)) < 0) {
    report.strFailure = "send failed: " + ErrorText(errno);
    slot.sock.Close();
    return false;
  }
  slot.deadline = slot.sent + settings.window;
  return true;
}

void End(Slot& slot, Clock::time_point now, bool windowEnded) {
  ::shutdown(slot.sock.Get(), SHUT_RD);
  slot.sock.Close();
  slot.report->waited = Since(slot.sent, now);
  slot.report->bWindowEnded = windowEnded;
}

// Hands one reply to the handler; its log lines are written when it is taken,
// or while the sweep's budget for ignored replies lasts.
bool Hand(CUdpClientEvents& events, const std::string& broadcast, const PROBE_REPLY& reply, PROBE_SWEEP& sweep) {
  bool taken = false;
  {
    CDiscoveryLogHold hold;
    taken = !events.OnReply(broadcast, reply.strSender, reply.strText);
    if (taken || hold.Empty()) {
      hold.Write();
      return taken;
    }
    if (sweep.nLoggedIgnored < kQenBoxLoggedIgnoredReplies) {
      ++sweep.nLoggedIgnored;
      hold.Write();
      return false;
    }
  }
  static_assert(kQenBoxLoggedIgnoredReplies == 32, "the line below names the bound");
  if (sweep.nUnloggedIgnored++ == 0) {
    WriteDiscoveryLog(u"32 ignored replies logged in this sweep: further ones are not logged");
  }
  return false;
}

// Reads one datagram, if one is there; true when the handler took it.
bool ReadOne(CUdpClientEvents& events, Slot& slot, PROBE_SWEEP& sweep) {
  PROBE_ADDRESS& report = *slot.report;
  std::vector<char> buffer(kQenBoxReplyBufferSize, '\0');
  sockaddr_in sender{};
  socklen_t senderLength = sizeof(sender);
  // MSG_TRUNC reports the datagram's full length: a longer one is no answer.
  const ssize_t received = ::recvfrom(slot.sock.Get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
  const Clock::time_point now = Clock::now();
  if (received < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      report.strReceiveFailure = "receive failed: " + ErrorText(errno);
      End(slot, now, false);
    }
    return false;
  }
  PROBE_REPLY reply;
  reply.strSender = AddressText(sender.sin_addr);
  reply.nBytes = static_cast<size_t>(received);
  reply.after = Since(slot.sent, now);
  bool taken = false;
  size_t& ignoredBefore = slot.ignored[reply.strSender];
  if (reply.nBytes > buffer.size()) {
    reply.verdict = PROBE_REPLY::Verdict::kTooLong;
  } else {
    // The reply is text up to its first NUL, bounded by what arrived.
    reply.strText.assign(buffer.data(), ::strnlen(buffer.data(), reply.nBytes));
    if (ignoredBefore >= kQenBoxIgnoredRepliesPerSender) {
      reply.verdict = PROBE_REPLY::Verdict::kDropped;
    } else {
      taken = Hand(events, report.strBroadcast, reply, sweep);
      reply.verdict = taken ? PROBE_REPLY::Verdict::kTaken : PROBE_REPLY::Verdict::kIgnored;
      ignoredBefore += taken ? 0 : 1;
    }
  }
  if (report.replies.size() < kQenBoxReportedReplies) {
    report.replies.push_back(std::move(reply));
  } else {
    ++report.nMoreReplies;
  }
  return taken;
}

}  // namespace

bool GetBroadcastAddresses(std::map<std::string, std::vector<platform::ADAPTER_IPV4>>& addresses,
                           const platform::AdapterSource& adapters) {
  addresses.clear();
  std::vector<platform::ADAPTER_IPV4> list;
  if (!adapters || !adapters(list) || list.empty()) {
    return false;
  }
  for (const platform::ADAPTER_IPV4& adapter : list) {
    // inet_addr as the adapter texts are read elsewhere: network byte order.
    in_addr broadcast{};
    broadcast.s_addr = inet_addr(adapter.strAddress.c_str()) | ~inet_addr(adapter.strMask.c_str());
    const std::string text = AddressText(broadcast);
    if (!text.empty()) {
      addresses[text].push_back(adapter);
    }
  }
  return true;
}

bool GetBroadcastAddresses(std::set<std::string>& addresses, const platform::AdapterSource& adapters) {
  addresses.clear();
  std::map<std::string, std::vector<platform::ADAPTER_IPV4>> withAdapters;
  const bool read = GetBroadcastAddresses(withAdapters, adapters);
  for (const auto& entry : withAdapters) {
    addresses.insert(entry.first);
  }
  return read;
}

int UdpBroadcastProbe(CUdpClientEvents& events) { return UdpBroadcastProbe(events, PROBE_SETTINGS{}); }

int UdpBroadcastProbe(CUdpClientEvents& events, const PROBE_SETTINGS& settings, PROBE_SWEEP* sweep) {
  PROBE_SWEEP local;
  PROBE_SWEEP& report = sweep != nullptr ? *sweep : local;
  report = PROBE_SWEEP{};
  // Watched before the adapters are read, so no event falls between.
  CSocketHandle links = settings.bWatchLinks ? WatchLinks() : CSocketHandle();
  const Clock::time_point begin = Clock::now();
  std::vector<Slot> slots;

  // Probes the addresses of the adapter list that this sweep has not sent to
  // yet, in the set's order: at the start all of them; later those that
  // appeared, or whose send failed before (a link that was down). An address
  // that has had no reply is probed again when one of its links reports that
  // it came up with a carrier: the probe before may have gone nowhere. Once
  // per link and sweep, since some links (Wi-Fi) report themselves often.
  std::set<std::string> cameUpBefore;
  const auto probeNew = [&](bool late, const std::set<std::string>& nowRunning) {
    std::map<std::string, std::vector<platform::ADAPTER_IPV4>> addresses;
    GetBroadcastAddresses(addresses, settings.adapters);
    for (auto& entry : addresses) {
      size_t index = 0;
      while (index < report.addresses.size() && report.addresses[index].strBroadcast != entry.first) {
        ++index;
      }
      if (index < report.addresses.size() && report.addresses[index].strFailure.empty()) {
        const PROBE_ADDRESS& known = report.addresses[index];
        bool cameUp = false;
        for (const platform::ADAPTER_IPV4& adapter : entry.second) {
          cameUp = cameUp || nowRunning.count(adapter.strName) != 0;
        }
        if (!cameUp || !known.replies.empty()) {
          continue;  // sent already in this sweep
        }
        for (Slot& slot : slots) {
          if (slot.index == index && slot.sock.IsValid()) {
            slot.sock.Close();
          }
        }
      }
      if (index == report.addresses.size()) {
        PROBE_ADDRESS& address = report.addresses.emplace_back();
        address.strBroadcast = entry.first;
        address.adapters = std::move(entry.second);
      } else {
        report.addresses[index].strFailure.clear();
      }
      for (Slot& slot : slots) {
        slot.report = &report.addresses[slot.index];
      }
      Slot slot;
      slot.index = index;
      slot.report = &report.addresses[index];
      slot.report->bLate = late;
      slot.report->joined = Since(begin, Clock::now());
      if (Send(slot, settings)) {
        slots.push_back(std::move(slot));
        report.bWaited = true;
      }
    }
  };
  probeNew(false, {});

  // Then one wait on all open sockets; no busy loop: poll sleeps until a
  // datagram or a link event comes, or the nearest window ends.
  std::vector<pollfd> fds;
  std::vector<Slot*> polled;
  for (;;) {
    Clock::time_point now = Clock::now();
    fds.clear();
    polled.clear();
    Clock::time_point nearest = Clock::time_point::max();
    for (Slot& slot : slots) {
      if (!slot.sock.IsValid()) {
        continue;
      }
      if (now >= slot.deadline) {
        End(slot, now, true);
        continue;
      }
      fds.push_back(pollfd{slot.sock.Get(), POLLIN, 0});
      polled.push_back(&slot);
      nearest = std::min(nearest, slot.deadline);
    }
    if (fds.empty()) {
      return -1;
    }
    if (links.IsValid()) {
      fds.push_back(pollfd{links.Get(), POLLIN, 0});
    }
    // Rounded up, so a window never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      now = Clock::now();
      for (Slot* slot : polled) {
        slot->report->strReceiveFailure = "wait failed: " + ErrorText(errno);
        End(*slot, now, false);
      }
      return -1;
    }
    // One datagram per ready socket and round, in the set's order, so a
    // flood on one address cannot hold up the others.
    for (size_t i = 0; ready > 0 && i < polled.size(); ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      if (ReadOne(events, *polled[i], report)) {
        now = Clock::now();
        for (Slot& slot : slots) {
          if (slot.sock.IsValid()) {
            End(slot, now, false);
          }
        }
        return 0;
      }
    }
    if (links.IsValid() && ready > 0 && fds.back().revents != 0) {
      if ((fds.back().revents & POLLIN) == 0) {
        links.Close();  // an error on the watch: go on without it
      } else {
        LinkEvents happened = DrainLinkEvents(links.Get());
        for (auto it = happened.nowRunning.begin(); it != happened.nowRunning.end();) {
          it = cameUpBefore.insert(*it).second ? std::next(it) : happened.nowRunning.erase(it);
        }
        if (happened.changed) {
          probeNew(true, happened.nowRunning);
        }
      }
    }
  }
}
