/*
 * Parses the simulator's command line through a single table of rows. Each row has a name, an
 * optional value name, help text and an apply function. ParseSimOptions and SimUsage both walk the
 * same table, so one row makes an option both parsed and listed. Parsing stops at the first
 * unknown option, missing value or rejected value. Afterwards, strangers without a reply get a
 * default reply, and a reply without strangers is refused.
 */
#include "tools/qenbox-sim/SimOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// One option. apply stores the value into SimOptions and reports whether it is acceptable. Flags
// get an empty value.
struct OptionRow {
  const char* name;
  const char* valueName;  // nullptr: a flag without a value
  const char* help;
  // Applies the value; false when it is not acceptable.
  std::function<bool(SimOptions&, const std::string&)> apply;
};

bool IsIpv4(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool ParseInt(const std::string& text, long min, long max, long& value) {
  // strtol on "" returns 0 with end at the start, so *end would be '\0' and the empty text would
  // pass without this check.
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  // errno catches values outside long, trailing characters such as "12x" fail the *end test, and
  // the range bounds are inclusive.
  return errno == 0 && *end == '\0' && value >= min && value <= max;
}

// Turns pairs of hex digits into bytes, so "00ff" gives a NUL byte and 0xFF. Odd lengths fail, and
// an empty text gives an empty result.
bool ParseHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) {
    return false;
  }
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    // strtol would accept a leading sign or blank in a pair such as "-1" or " f", so those are
    // refused explicitly.
    if (*end != '\0' || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') {
      return false;
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

// New options go here: one row each.
const std::vector<OptionRow>& OptionRows() {
  // Built once on first use; the initialisation of a function-local static is thread-safe in C++11
  // and later.
  static const std::vector<OptionRow> rows = {
      {"--ip", "ADDR", "the address the box reports (default 192.0.2.20)",
       [](SimOptions& o, const std::string& v) {
         // The value is stored before it is checked. A false return ends parsing with kError, so
         // the caller does not run with it.
         o.strIp = v;
         return IsIpv4(v);
       }},
      {"--netmask", "MASK", "the box's subnet mask (default 255.255.255.0)",
       [](SimOptions& o, const std::string& v) {
         o.strNetmask = v;
         return IsIpv4(v);
       }},
      {"--iptype", "TYPE", "the address type it reports, e.g. static or dhcp (default static)",
       [](SimOptions& o, const std::string& v) {
         o.strIpType = v;
         // An empty type is refused; any other text is taken as given.
         return !v.empty();
       }},
      {"--udp-port", "PORT", "the discovery port (default 9269)",
       [](SimOptions& o, const std::string& v) {
         long port = 0;
         // The range 1 to 65535 fits uint16_t, so the cast cannot truncate.
         if (!ParseInt(v, 1, 65535, port)) {
           return false;
         }
         o.nUdpPort = static_cast<uint16_t>(port);
         return true;
       }},
      {"--reply-delay-ms", "MS", "wait this long before answering a probe",
       [](SimOptions& o, const std::string& v) {
         long ms = 0;
         // Millisecond options stop at 600000, which fits in int.
         if (!ParseInt(v, 0, 600000, ms)) {
           return false;
         }
         o.nReplyDelayMs = static_cast<int>(ms);
         return true;
       }},
      {"--silent", nullptr, "receive probes but never answer",
       [](SimOptions& o, const std::string&) {
         // Flags ignore the value; ParseSimOptions passes an empty string for them.
         o.bSilent = true;
         return true;
       }},
      {"--reply-raw", "TEXT", "answer with these bytes instead of the JSON object",
       [](SimOptions& o, const std::string& v) {
         o.bRawReply = true;
         o.strRawReply = v;
         return true;
       }},
      {"--reply-raw-hex", "HEX", "the same, given as hex digits (allows NUL bytes)",
       [](SimOptions& o, const std::string& v) {
         o.bRawReply = true;
         // ParseHex clears strRawReply first. Because the last of --reply-raw and --reply-raw-hex
         // wins, a bad hex value still leaves bRawReply set, but parsing fails.
         return ParseHex(v, o.strRawReply);
       }},
      {"--reply-from", "ADDR", "answer from this local address instead (it must exist here)",
       [](SimOptions& o, const std::string& v) {
         o.strReplyFrom = v;
         return IsIpv4(v);
       }},
      {"--reply-from-port", "PORT", "answer from this local port instead of the discovery port",
       [](SimOptions& o, const std::string& v) {
         long port = 0;
         if (!ParseInt(v, 1, 65535, port)) {
           return false;
         }
         o.nReplyFromPort = static_cast<uint16_t>(port);
         return true;
       }},
      {"--also-box", "ADDR", "a second box at this local address answers every probe just before",
       [](SimOptions& o, const std::string& v) {
         o.strAlsoBox = v;
         return IsIpv4(v);
       }},
      {"--stranger", "ADDR",
       "another host at this local address answers every probe first, before any delay (repeat for several "
       "hosts, each sending every --stranger-reply)",
       [](SimOptions& o, const std::string& v) {
         // Unlike the single-value options, which are simply overwritten when repeated, strangers
         // and their replies accumulate in order.
         o.strangers.push_back(v);
         return IsIpv4(v);
       }},
      {"--stranger-reply", "TEXT", "what the stranger sends (repeat for several datagrams; default {})",
       [](SimOptions& o, const std::string& v) {
         o.strangerReplies.push_back(v);
         return true;
       }},
      {"--http-port", "PORT", "the HTTP port on the box's address (default 80; 0: no HTTP)",
       [](SimOptions& o, const std::string& v) {
         long port = 0;
         // 0 is allowed here and means no HTTP side.
         if (!ParseInt(v, 0, 65535, port)) {
           return false;
         }
         o.nHttpPort = static_cast<uint16_t>(port);
         return true;
       }},
      {"--user", "NAME", "the administrator's user name (default admin)",
       [](SimOptions& o, const std::string& v) {
         o.strUser = v;
         return true;
       }},
      {"--password", "TEXT", "the administrator's password (default admin)",
       [](SimOptions& o, const std::string& v) {
         o.strPassword = v;
         return true;
       }},
      {"--restart-s", "S", "seconds without answering after an accepted set-ip (default 3)",
       [](SimOptions& o, const std::string& v) {
         long s = 0;
         // 0 makes Restart's pause immediate.
         if (!ParseInt(v, 0, 600, s)) {
           return false;
         }
         o.nRestartS = static_cast<int>(s);
         return true;
       }},
      {"--http-status", "N", "answer set-ip with this HTTP status",
       [](SimOptions& o, const std::string& v) {
         long n = 0;
         if (!ParseInt(v, 100, 999, n)) {
           return false;
         }
         o.nHttpStatus = static_cast<int>(n);
         return true;
       }},
      {"--http-body", "TEXT", "answer set-ip with this body instead of its JSON",
       [](SimOptions& o, const std::string& v) {
         o.bHttpBody = true;
         o.strHttpBody = v;
         return true;
       }},
      {"--http-body-hex", "HEX", "the same, given as hex digits",
       [](SimOptions& o, const std::string& v) {
         o.bHttpBody = true;
         return ParseHex(v, o.strHttpBody);
       }},
      {"--http-content-type", "TEXT", "Content-Type of the set-ip answer",
       [](SimOptions& o, const std::string& v) {
         o.strHttpContentType = v;
         return true;
       }},
      {"--http-delay-ms", "MS", "wait this long before answering set-ip",
       [](SimOptions& o, const std::string& v) {
         long ms = 0;
         if (!ParseInt(v, 0, 600000, ms)) {
           return false;
         }
         o.nHttpDelayMs = static_cast<int>(ms);
         return true;
       }},
      {"--http-drop", nullptr, "close the connection halfway through the set-ip body",
       [](SimOptions& o, const std::string&) {
         o.bHttpDrop = true;
         return true;
       }},
      {"--http-slow-body", "MS", "send the set-ip body one byte at a time, each MS after the one before",
       [](SimOptions& o, const std::string& v) {
         long ms = 0;
         // The minimum is 1, because OnSetIp treats 0 as off.
         if (!ParseInt(v, 1, 600000, ms)) {
           return false;
         }
         o.nHttpSlowBodyMs = static_cast<int>(ms);
         return true;
       }},
      {"--http-407", nullptr, "answer set-ip with 407 proxy authentication required",
       [](SimOptions& o, const std::string&) {
         o.bHttp407 = true;
         return true;
       }},
      {"--http-body-bytes", "N", "pad the set-ip body with blanks to N bytes",
       [](SimOptions& o, const std::string& v) {
         long n = 0;
         // The padding is capped at 64 MiB, and the header line below at 1 MiB.
         if (!ParseInt(v, 0, 64L * 1024 * 1024, n)) {
           return false;
         }
         o.nHttpBodyBytes = static_cast<size_t>(n);
         return true;
       }},
      {"--http-header-bytes", "N", "add a header line of N bytes to the set-ip answer",
       [](SimOptions& o, const std::string& v) {
         long n = 0;
         if (!ParseInt(v, 0, 1024L * 1024, n)) {
           return false;
         }
         o.nHttpHeaderBytes = static_cast<size_t>(n);
         return true;
       }},
      {"--echo-form", nullptr, "put the decoded set-ip fields in return_message as JSON",
       [](SimOptions& o, const std::string&) {
         o.bEchoForm = true;
         return true;
       }},
  };
  return rows;
}

}  // namespace

SimParseResult ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
  // argv[0] is skipped. --help ends parsing as soon as it is reached, but an error in an earlier
  // argument is returned first.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      return SimParseResult::kHelp;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : OptionRows()) {
      if (arg == candidate.name) {
        row = &candidate;
        break;
      }
    }
    if (row == nullptr) {
      error = "unknown option " + arg;
      return SimParseResult::kError;
    }
    std::string value;
    if (row->valueName != nullptr) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return SimParseResult::kError;
      }
      // The next argument is taken as the value even if it looks like an option, so "--user
      // --silent" sets the user name to "--silent".
      value = argv[++i];
    }
    // Options applied before a failure stay in options.
    if (!row->apply(options, value)) {
      error = "bad value for " + arg + ": " + value;
      return SimParseResult::kError;
    }
  }
  // Strangers given without --stranger-reply each send "{}".
  if (!options.strangers.empty() && options.strangerReplies.empty()) {
    options.strangerReplies.push_back("{}");
  }
  if (options.strangers.empty() && !options.strangerReplies.empty()) {
    error = "--stranger-reply needs --stranger";
    return SimParseResult::kError;
  }
  return SimParseResult::kRun;
}

// Builds the help text from the same rows that the parser uses.
std::string SimUsage() {
  std::string text =
      "usage: qenbox-sim [options]\n"
      "Plays a QenBox: answers \"find qenbox\" on UDP with its address and\n"
      "takes set-ip on HTTP, restarting under the new address.\n";
  for (const OptionRow& row : OptionRows()) {
    std::string left = std::string("  ") + row.name;
    if (row.valueName != nullptr) {
      left += std::string(" ") + row.valueName;
    }
    // The left column is padded to 26 characters, and a longer one gets a single space. "  --ip
    // ADDR" (11 characters) is padded to 26, while "  --http-content-type TEXT" is exactly 26 long
    // and grows to 27.
    left.resize(left.size() < 26 ? 26 : left.size() + 1, ' ');
    text += left + row.help + "\n";
  }
  return text;
}
