// Reads "QenBoxClient.log" files back: UTF-16LE after the mark FF FE, one
// "<program> <stamp> (<pid>-<tid>): <message>" line per CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/U8.h"

namespace tests {

// The text of UTF-16LE bytes from byte offset from on; a last odd byte is left out.
inline std::u16string DecodeUtf16Le(std::string_view bytes, size_t from = 0) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = from; i + 1 < bytes.size(); i += 2)
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// The lines of log text without their CR LF. False when the last line has no
// CR LF (it is added all the same).
inline bool SplitLogLines(const std::u16string& text, std::vector<std::u16string>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(start));
      return false;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return true;
}

struct LogLine {
  std::u16string name, stamp, message;
  uint32_t pid = 0, tid = 0;
};

inline bool ParseLogNumber(const std::u16string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10)
    return false;
  uint64_t v = 0;
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9')
      return false;
    v = v * 10 + static_cast<uint64_t>(ch - u'0');
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// Splits "<name> <stamp> (<pid>-<tid>): <message>"; false when the line is not
// stamped that way.
inline bool ParseLogLine(const std::u16string& line, LogLine& out) {
  const size_t sep = line.find(u"): ");
  if (sep == std::u16string::npos)
    return false;
  const size_t open = line.rfind(u" (", sep);
  const size_t space = line.find(u' ');
  if (open == std::u16string::npos || space == std::u16string::npos || space >= open)
    return false;
  const std::u16string ids = line.substr(open + 2, sep - open - 2);
  const size_t dash = ids.find(u'-');
  if (dash == std::u16string::npos)
    return false;
  if (!ParseLogNumber(ids.substr(0, dash), out.pid) || !ParseLogNumber(ids.substr(dash + 1), out.tid))
    return false;
  out.name = line.substr(0, space);
  out.stamp = line.substr(space + 1, open - space - 1);
  out.message = line.substr(sep + 3);
  return true;
}

struct LogContent {
  // The mark, an even length, and at least one line, every line whole and
  // stamped: what the writer leaves behind.
  bool bWellFormed = false;
  std::vector<std::u16string> lines;     // the mark and each CR LF left out
  std::vector<std::u16string> messages;  // per line; a line without a stamp counts whole
};

inline LogContent ParseLog(std::string_view bytes) {
  LogContent log;
  const bool mark = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0;
  const bool whole = SplitLogLines(DecodeUtf16Le(bytes, mark ? 2 : 0), log.lines);
  bool stamped = true;
  for (const std::u16string& line : log.lines) {
    LogLine parsed;
    const bool ok = ParseLogLine(line, parsed);
    stamped = stamped && ok;
    log.messages.push_back(ok ? parsed.message : line);
  }
  log.bWellFormed = mark && bytes.size() % 2 == 0 && whole && stamped && !log.lines.empty();
  return log;
}

// The log at path; a missing or unreadable file reads as empty.
inline LogContent ReadLog(const std::string& path) { return ParseLog(ReadBytes(path)); }

// The messages of the log at path as UTF-8.
inline std::vector<std::string> ReadLogMessages(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::u16string& message : ReadLog(path).messages)
    messages.push_back(U8(message));
  return messages;
}

}  // namespace tests
