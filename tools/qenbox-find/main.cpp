// qenbox-find [--sweeps N] [--json] [--all] [--timeout SECONDS] [--verbose]:
// finds the QenBox as the window does and prints what its reply carries.
// Exit status: 0 found, 1 nothing answered within the sweeps, 2 bad usage.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/FindAllQenBoxes.h"
#include "discovery/FindQenBoxClient.h"
#include "global/TerminalText.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "platform/Utf.h"

namespace {

// Printed on stdout for --help and, after the reason, on stderr for bad usage.
constexpr char kUsage[] =
    "usage: qenbox-find [--sweeps N] [--json] [--all] [--timeout SECONDS] [--verbose]\n"
    "  --sweeps N         probe sweeps before giving up (default 10000)\n"
    "  --json             print the box as a JSON object\n"
    "  --all              wait out the whole reply window and print every box that\n"
    "                     answered, as a JSON array\n"
    "  --timeout SECONDS  reply window of each sweep (default 10)\n"
    "  --verbose          on stderr, one line per adapter and broadcast address\n"
    "                     probed, with what came back\n"
    "Exit status: 0 found, 1 nothing answered, 2 bad usage.\n"
    "The output's members and the replies that count: qenbox-find(1).\n";

// Returns 2 so that main can return its result directly as the bad-usage exit status.
int BadUsage(const std::string& why) {
  std::fprintf(stderr, "qenbox-find: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// The first character must be a digit, which rejects the leading space, sign or empty text that
// strtol would accept: "-5", "+5" and " 5" all fail. The whole text must be used, so "12x" fails
// at 'x'. On any failure sweeps keeps its old value.
bool ParseSweeps(const char* text, int32_t& sweeps) {
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  // strtol sets errno only on error, so it is cleared first to make ERANGE from an overflowing
  // value show.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > INT32_MAX) {
    return false;
  }
  sweeps = static_cast<int32_t>(value);
  return true;
}

// Seconds, whole or with a fraction: 0.1 to 3600.
bool ParseTimeout(const char* text, std::chrono::milliseconds& window) {
  // The same leading-digit check: "-1", " 1", ".5" and "inf" fail, so a fraction below one must be
  // written as "0.5".
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Written as a negated range so that a NaN, which fails both comparisons, is rejected too.
  if (errno != 0 || *end != '\0' || !(value >= 0.1 && value <= 3600)) {
    return false;
  }
  // Rounds to the nearest millisecond: 0.1 gives 100 ms and 2.5 gives 2500 ms.
  window = std::chrono::milliseconds(std::lround(value * 1000));
  return true;
}

// Printable ASCII as is, everything else as \xNN; long texts cut.
std::string Shown(const std::string& bytes) {
  // The cut counts input bytes, not output characters; each escaped byte takes four characters, so
  // the output can be longer than kMax.
  constexpr size_t kMax = 160;
  std::string shown;
  for (size_t i = 0; i < bytes.size() && i < kMax; ++i) {
    const unsigned char ch = static_cast<unsigned char>(bytes[i]);
    // A backslash is escaped as well, so a reply that literally holds "\x41" cannot be mistaken
    // for an escaped byte.
    if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
      shown += static_cast<char>(ch);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", ch);
      shown += escaped;
    }
  }
  if (bytes.size() > kMax) {
    shown += "...";
  }
  return shown;
}

// "eth0 192.0.2.10/24"; a mask that is not a prefix stays a mask.
std::string AdapterText(const platform::ADAPTER_IPV4& adapter) {
  // bits holds the parsed mask. It prints as a prefix only when its set bits are the top ones:
  // bits 0xFFFFFF00 has popcount 24 and equals ~0u << 8, so it shows as "24".
  uint32_t bits = 0;
  std::string maskText = adapter.strMask;
  if (platform::ParseIpv4(adapter.strMask, bits)) {
    const int prefix = __builtin_popcount(bits);
    // Prefix 0 is compared with 0 directly, because ~0u << 32 would be a shift by the full width.
    if (bits == (prefix == 0 ? 0u : ~0u << (32 - prefix))) {
      maskText = std::to_string(prefix);
    }
  }
  // An unnamed adapter shows as "?". Only the name goes through TerminalSafeText.
  return (adapter.strName.empty() ? "?" : TerminalSafeText(adapter.strName)) + " " + adapter.strAddress + "/" +
      maskText;
}

// The finder's one JSON writer: a box as {"ip","iptype"}, and with its route
// (--all) also "from" and "via". Everything outside ASCII is escaped.
std::string AnswerJson(const QENBOXCLIENTDATA& box, const QENBOX_ANSWER* route) {
  // The box's fields are UTF-16 and are converted to UTF-8 before quoting; the route's fields are
  // quoted as they are.
  std::string json = "{\"ip\":" + JsonQuotedText(platform::Utf16ToUtf8(box.strIPAddress), true) +
      ",\"iptype\":" + JsonQuotedText(platform::Utf16ToUtf8(box.strIPType), true);
  if (route != nullptr) {
    json += ",\"from\":" + JsonQuotedText(route->strFrom, true) + ",\"via\":" + JsonQuotedText(route->strVia, true);
  }
  return json + "}";
}

// Said once, at the end of a --verbose search in which no adapter heard a
// single datagram: a stateful firewall drops the box's answers, since they
// come from the box's address, not from the broadcast address probed.
constexpr char kFirewallHint[] =
    "qenbox-find: nothing came back on any adapter. A firewall may drop the box's answers: allow incoming "
    "UDP from source port 9269 (see \"When nothing is found\" in the README, or qenbox-find(1))\n";

// A count such as 2500 becomes "2500 ms".
std::string Millis(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

// One line per broadcast address: the adapters behind it and what came back.
// boxes (--all only) tells the replies that became boxes from those ignored.
void PrintSweep(int32_t n, const PROBE_SWEEP& sweep, std::chrono::milliseconds window,
                const std::vector<QENBOX_ANSWER>* boxes) {
  // Several adapters can share one broadcast address, so the adapter count is summed over every
  // address.
  size_t adapters = 0;
  for (const PROBE_ADDRESS& address : sweep.addresses) {
    adapters += address.adapters.size();
  }
  std::fprintf(stderr, "qenbox-find: sweep %d: %zu adapter%s, %zu broadcast address%s, window %s\n", n, adapters,
               adapters == 1 ? "" : "s", sweep.addresses.size(), sweep.addresses.size() == 1 ? "" : "es",
               Millis(window).c_str());
  for (const PROBE_ADDRESS& address : sweep.addresses) {
    std::string line = "qenbox-find:   ";
    for (size_t i = 0; i < address.adapters.size(); ++i) {
      line += (i == 0 ? "" : ", ") + AdapterText(address.adapters[i]);
    }
    line += " -> " + address.strBroadcast;
    if (address.bLate) {
      line += " (link came up, probed " + Millis(address.joined) + " into the sweep)";
    }
    line += ": ";
    // An address that failed prints only its failure; its replies and endings are skipped.
    if (!address.strFailure.empty()) {
      std::fprintf(stderr, "%s%s\n", line.c_str(), address.strFailure.c_str());
      continue;
    }
    std::string what;
    for (const PROBE_REPLY& reply : address.replies) {
      what += what.empty() ? "" : "; ";
      what += "reply from " + reply.strSender + " after " + Millis(reply.after) + ", ";
      // Too-long and dropped replies continue past the shown-text suffix; taken and ignored
      // replies break to the suffix and get their text appended.
      switch (reply.verdict) {
        case PROBE_REPLY::Verdict::kTooLong:
          what += std::to_string(reply.nBytes) + " bytes, too long: no answer";
          continue;
        case PROBE_REPLY::Verdict::kDropped:
          what +=
              "dropped (this sender was ignored " + std::to_string(kQenBoxIgnoredRepliesPerSender) + " times already)";
          continue;
        case PROBE_REPLY::Verdict::kTaken:
          what += "taken";
          break;
        // With --all, an ignored reply is called a box when an answer matches its broadcast
        // address, sender and text together. Without --all, boxes is null and every such reply
        // reads "ignored".
        case PROBE_REPLY::Verdict::kIgnored: {
          bool box = false;
          for (size_t i = 0; boxes != nullptr && i < boxes->size(); ++i) {
            const QENBOX_ANSWER& answer = (*boxes)[i];
            box = box ||
                (answer.strVia == address.strBroadcast && answer.strFrom == reply.strSender &&
                 answer.strReply == reply.strText);
          }
          what += box ? "a box" : "ignored";
          break;
        }
      }
      what += ": " + Shown(reply.strText);
    }
    if (address.nMoreReplies > 0) {
      what += "; " + std::to_string(address.nMoreReplies) + " more replies";
    }
    // A receive failure takes precedence. With no replies, "(the sweep ended)" marks a wait cut
    // short before the window ended; with replies, the window's end is noted after them.
    if (!address.strReceiveFailure.empty()) {
      what += (what.empty() ? "" : "; ") + address.strReceiveFailure;
    } else if (address.replies.empty()) {
      what += "no answer within " + Millis(address.waited) + (address.bWindowEnded ? "" : " (the sweep ended)");
    } else if (address.bWindowEnded) {
      what += "; nothing more within " + Millis(address.waited);
    }
    std::fprintf(stderr, "%s%s\n", line.c_str(), what.c_str());
  }
}

}  // namespace

// Options are read in order, and each option with a value consumes the next argument. The first
// bad argument returns 2 at once, so --help exits 0 only if it comes before any bad argument.
int main(int argc, char** argv) {
  FIND_SETTINGS settings;
  bool json = false;
  bool all = false;
  bool verbose = false;
  const std::vector<std::string> args = platform::GetConsoleArguments(argc, argv);
  for (size_t i = 1; i < args.size(); ++i) {
    const char* arg = args[i].c_str();
    if (std::strcmp(arg, "--json") == 0) {
      json = true;
    } else if (std::strcmp(arg, "--all") == 0) {
      all = true;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(arg, "--sweeps") == 0) {
      // A missing or unparsable value is bad usage; otherwise ++i skips the value that was just
      // used.
      if (i + 1 >= args.size() || !ParseSweeps(args[i + 1].c_str(), settings.nMaxSweeps)) {
        return BadUsage("--sweeps needs a whole number from 1 to 2147483647");
      }
      ++i;
    } else if (std::strcmp(arg, "--timeout") == 0) {
      if (i + 1 >= args.size() || !ParseTimeout(args[i + 1].c_str(), settings.probe.window)) {
        return BadUsage("--timeout needs a number of seconds from 0.1 to 3600");
      }
      ++i;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return BadUsage(std::string("unknown argument ") + arg);
    }
  }

  // Declared before the verbose callback, which holds boxes by reference so that PrintSweep can
  // tell boxes from ignored replies under --all.
  std::vector<QENBOX_ANSWER> boxes;
  bool waited = false;  // some probe went out and was waited on
  bool heard = false;   // some adapter received a datagram
  if (verbose) {
    // Copied after every option is parsed, so that --timeout is already applied.
    const std::chrono::milliseconds window = settings.probe.window;
    settings.onSweep = [window, &all, &boxes, &waited, &heard](int32_t n, const PROBE_SWEEP& sweep) {
      PrintSweep(n, sweep, window, all ? &boxes : nullptr);
      waited = waited || sweep.bWaited;
      for (const PROBE_ADDRESS& address : sweep.addresses) {
        heard = heard || !address.replies.empty();
      }
    };
  }
  // The firewall hint is added only under --verbose, when some probe was waited on and no adapter
  // heard any datagram over all sweeps.
  const auto nothingFound = [&] {
    std::fputs("qenbox-find: no QenBox answered\n", stderr);
    if (verbose && waited && !heard) {
      std::fputs(kFirewallHint, stderr);
    }
    return 1;
  };

  // --all always prints a JSON array, "[]" when nothing answered, and exits 1 in that case. With
  // --all, --json has no effect.
  if (all) {
    FindAllQenBoxes(settings, boxes);
    std::string out = "[";
    for (size_t i = 0; i < boxes.size(); ++i) {
      out += (i == 0 ? "" : ",") + AnswerJson(boxes[i].box, &boxes[i]);
    }
    std::printf("%s]\n", out.c_str());
    return boxes.empty() ? nothingFound() : 0;
  }

  // One search for a single box, without the route fields used by --all.
  const QENBOXCLIENTDATA box = FindQenBoxClient(0, settings);
  // As the window, a result counts only with both fields filled.
  if (box.strIPAddress.empty() || box.strIPType.empty()) {
    return nothingFound();
  }
  if (json) {
    // Without a route, the JSON object holds only "ip" and "iptype".
    std::printf("%s\n", AnswerJson(box, nullptr).c_str());
  } else {
    // The address is dotted decimal; the type is the LAN's text.
    std::printf("%s %s\n", platform::Utf16ToUtf8(box.strIPAddress).c_str(),
                TerminalSafeText(platform::Utf16ToUtf8(box.strIPType)).c_str());
  }
  return 0;
}
