/*
 * Small UTF-16 helpers for trimming, ASCII-only case handling, splitting and joining lines,
 * key=value lookup and %-placeholder formatting. Each works only on its arguments and keeps no
 * state between calls.
 */
#include "global/TextUtils.h"

#include <string>

#include "platform/CharType.h"
#include "platform/Utf.h"

std::u16string TrimText(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && platform::IsSpace(text[begin])) {
    ++begin;
  }
  while (end > begin && platform::IsSpace(text[end - 1])) {
    --end;
  }
  return std::u16string(text.substr(begin, end - begin));
}

namespace {

char16_t LowerAscii(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch - u'A' + u'a') : ch; }

}  // namespace

std::u16string ToLowerText(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& ch : result) {
    ch = LowerAscii(ch);
  }
  return result;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool SplitText(std::u16string_view text, char16_t sep, std::vector<std::u16string>& list) {
  if (text.empty()) {
    return true;
  }
  // Example with ',': a,,b, gives a, an empty part and b, while ,x gives only x.
  size_t pos = (text[0] == sep) ? 1 : 0;
  // At least one part: a text that is only the separator gives one empty part.
  do {
    const size_t next = text.find(sep, pos);
    std::u16string_view part;
    if (next == std::u16string_view::npos) {
      part = text.substr(pos);
      pos = text.size();
    } else {
      part = text.substr(pos, next - pos);
      pos = next + 1;
    }
    if (sep == u'\n' && !part.empty() && part.back() == u'\r') {
      part.remove_suffix(1);
    }
    list.emplace_back(part);
  } while (pos < text.size());
  return true;
}

std::u16string JoinLines(const std::vector<std::u16string>& list) {
  size_t total = 0;
  for (const std::u16string& line : list) {
    // Two extra units per line cover the CR LF separators, which is one pair more than needed.
    total += line.size() + 2;
  }
  std::u16string result;
  result.reserve(total);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      result += u"\r\n";
    }
    result += list[i];
  }
  return result;
}

std::u16string GetLineValue(const std::vector<std::u16string>& lines, std::u16string_view key) {
  std::u16string prefix(key);
  prefix += u'=';
  for (const std::u16string& line : lines) {
    // The line and the value are trimmed, but not around the equals sign. With key Name, the line
    // ' name=Box ' gives Box, while 'Name = Box' does not match.
    const std::u16string trimmed = TrimText(line);
    if (StartsWithNoCase(trimmed, prefix)) {
      return TrimText(std::u16string_view(trimmed).substr(prefix.size()));
    }
  }
  return {};
}

std::u16string IntToText(int32_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

std::u16string FormatText(std::u16string_view format, std::u16string_view p1, std::u16string_view p2,
                          std::u16string_view p3) {
  std::u16string result(format);
  size_t pos = 0;
  // Scanning stops before the last unit, so a trailing lone % stays as it is.
  while (pos + 1 < result.size()) {
    if (result[pos] != u'%') {
      ++pos;
      continue;
    }
    const char16_t next = result[pos + 1];
    if (next >= u'1' && next <= u'9') {
      std::u16string_view value;
      if (next == u'1') {
        value = p1;
      } else if (next == u'2') {
        value = p2;
      } else if (next == u'3') {
        value = p3;
      }
      // Digits 4 to 9 leave value empty, so the pair is simply removed. pos then moves past the
      // inserted text, so a %1 inside p1 stays literal. Example: '%1 of %2' with 3 and 5 gives '3
      // of 5'.
      result.replace(pos, 2, value);
      pos += value.size();
    } else if (next == u'a') {
      result.erase(pos, 2);
    } else {
      // Any other character after % keeps both units. With %%1, the second % is examined next, and
      // %1 is still filled.
      ++pos;
    }
  }
  return result;
}
