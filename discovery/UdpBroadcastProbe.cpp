#include "discovery/UdpBroadcastProbe.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "discovery/DiscoveryLog.h"
#include "platform/UdpSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(int error) { return platform::SocketErrorText(error); }

std::chrono::milliseconds Since(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

// One broadcast address of the sweep while its window is open.
struct Slot {
  platform::UdpSocket sock;
  Clock::time_point sent;
  Clock::time_point deadline;
  size_t index = 0;                       // of its report in the sweep's addresses
  PROBE_ADDRESS* report = nullptr;        // set again whenever the addresses grow
  std::map<std::string, size_t> ignored;  // per sender, in this window
};

// Creates the socket and sends the probe; false (with the reason in the
// report) when nothing went out.
bool Send(Slot& slot, const PROBE_SETTINGS& settings) {
  PROBE_ADDRESS& report = *slot.report;
  const uint32_t destination = platform::Ipv4OrNone(report.strBroadcast);

  // A failed socket() shows up here too, as the failure to enable broadcast.
  if (const int error = slot.sock.OpenBroadcast(); error != 0) {
    report.strFailure = "cannot enable broadcast: " + ErrorText(error);
    WriteDiscoveryLog(u"Can't enable boardcast!");
    return false;
  }
  const size_t probeLength = sizeof(kQenBoxProbeText) - 1;
  slot.sent = Clock::now();
  if (const int error = slot.sock.SendTo(destination, settings.nPort, kQenBoxProbeText, probeLength); error != 0) {
    report.strFailure = "send failed: " + ErrorText(error);
    slot.sock.Close();
    return false;
  }
  slot.deadline = slot.sent + settings.window;
  return true;
}

void End(Slot& slot, Clock::time_point now, bool windowEnded) {
  slot.sock.ShutdownReceive();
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
  size_t received = 0;
  uint32_t sender = 0;
  int error = 0;
  // The datagram's full length comes back too: a longer one is no answer.
  const platform::UdpSocket::Read read = slot.sock.ReceiveFrom(buffer.data(), buffer.size(), received, sender, error);
  const Clock::time_point now = Clock::now();
  if (read != platform::UdpSocket::Read::kDatagram) {
    if (read == platform::UdpSocket::Read::kError) {
      report.strReceiveFailure = "receive failed: " + ErrorText(error);
      End(slot, now, false);
    }
    return false;
  }
  PROBE_REPLY reply;
  reply.strSender = platform::Ipv4Text(sender);
  reply.nBytes = received;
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
    // inet_addr's reading of the texts: a bad one counts as 255.255.255.255.
    const uint32_t broadcast = platform::Ipv4OrNone(adapter.strAddress) | ~platform::Ipv4OrNone(adapter.strMask);
    const std::string text = platform::Ipv4Text(broadcast);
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
  platform::LinkWatch links;
  if (settings.bWatchLinks) {
    links.Start();
  }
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

  // Then one wait on all open sockets; no busy loop: the wait sleeps until a
  // datagram or a link event comes, or the nearest window ends.
  std::vector<const platform::UdpSocket*> waited;
  std::vector<Slot*> polled;
  platform::WAIT_RESULT ready;
  for (;;) {
    Clock::time_point now = Clock::now();
    waited.clear();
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
      waited.push_back(&slot.sock);
      polled.push_back(&slot);
      nearest = std::min(nearest, slot.deadline);
    }
    if (waited.empty()) {
      return -1;
    }
    // Rounded up, so a window never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now);
    if (!platform::WaitForDatagrams(waited, &links, static_cast<int>(left.count()), ready)) {
      now = Clock::now();
      for (Slot* slot : polled) {
        slot->report->strReceiveFailure = "wait failed: " + ErrorText(ready.nError);
        End(*slot, now, false);
      }
      return -1;
    }
    // One datagram per ready socket and round, in the set's order, so a
    // flood on one address cannot hold up the others.
    for (size_t i = 0; i < polled.size(); ++i) {
      if (!ready.readable[i]) {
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
    if (ready.bWatchFailed) {
      links.Close();  // an error on the watch: go on without it
    } else if (ready.bWatchReady) {
      platform::LinkWatch::Changes happened = links.Drain();
      for (auto it = happened.nowRunning.begin(); it != happened.nowRunning.end();) {
        it = cameUpBefore.insert(*it).second ? std::next(it) : happened.nowRunning.erase(it);
      }
      if (happened.changed) {
        probeNew(true, happened.nowRunning);
      }
    }
  }
}
