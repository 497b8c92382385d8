/*
 * Walks UTF-8 input one character at a time through NextChar, which reports an invalid sequence
 * and advances just one byte, so each bad byte is handled on its own. TerminalSafeText copies each
 * character as is or escapes it. JsonQuotedText turns bad bytes into U+FFFD and escapes the rest
 * for JSON. IsControl is the one list of unsafe characters that both share, and Escape formats
 * every numeric escape.
 */
#include "global/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace {

// Above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes one UTF-8 character at text[at] and moves at past it; kBad (and one
// byte on) when the bytes there are not valid UTF-8.
char32_t NextChar(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  // C0 and C1 could only start overlong two-byte forms, and F5 to FF lie past U+10FFFF, so these
  // ranges leave them out as lead bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return kBad;
  }
  if (at + length > text.size()) {
    ++at;
    return kBad;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return kBad;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms fail the least test: E0 80 80 decodes to 0, below 0x800, while E2 82 AC decodes
  // to 0x20AC and passes. UTF-16 surrogate values are refused too.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return kBad;
  }
  at += length;
  return value;
}

// Characters a terminal (or a reader of the line) may act on.
bool IsControl(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == 0x2028 || ch == 0x2029 || (ch >= 0x202A && ch <= 0x202E) ||
      (ch >= 0x2066 && ch <= 0x2069) || ch == 0x200E || ch == 0x200F || ch == 0x061C;
}

std::string Escape(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

}  // namespace

std::string TerminalSafeText(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const char32_t ch = NextChar(utf8, at);
    if (ch == kBad) {
      safe += Escape("\\x%02x", static_cast<unsigned char>(utf8[start]));
    } else if (ch == '\\') {
      safe += "\\\\";
    } else if (IsControl(ch)) {
      safe += ch < 0x80 ? Escape("\\x%02x", ch) : Escape("\\u%04x", ch);
    } else {
      safe.append(utf8.substr(start, at - start));
    }
  }
  return safe;
}

std::string JsonQuotedText(std::string_view utf8, bool asciiOnly) {
  std::string json = "\"";
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    char32_t ch = NextChar(utf8, at);
    if (ch == kBad) {
      ch = 0xFFFD;
    }
    switch (ch) {
      case '"':
        json += "\\\"";
        continue;
      case '\\':
        json += "\\\\";
        continue;
      case '\b':
        json += "\\b";
        continue;
      case '\f':
        json += "\\f";
        continue;
      case '\n':
        json += "\\n";
        continue;
      case '\r':
        json += "\\r";
        continue;
      case '\t':
        json += "\\t";
        continue;
      default:
        break;
    }
    if (ch >= 0x10000 && asciiOnly) {
      const char32_t v = ch - 0x10000;
      json += Escape("\\u%04x", 0xD800 + (v >> 10)) + Escape("\\u%04x", 0xDC00 + (v & 0x3FF));
    } else if (IsControl(ch) || (asciiOnly && ch >= 0x80)) {
      json += Escape("\\u%04x", ch);
    } else if (ch == 0xFFFD && utf8.substr(start, at - start) != "\xEF\xBF\xBD") {
      json += "\xEF\xBF\xBD";
    } else {
      json.append(utf8.substr(start, at - start));
    }
  }
  return json + "\"";
}
