/*
 * Checks that TerminalSafeText and JsonQuotedText neutralise the same hostile inputs: controls,
 * escape sequences, reordering or separator characters, broken UTF-8 and NUL. Each row gives one
 * input and its expected terminal form and two JSON forms, and every row checks all three.
 */
#include "global/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a LAN host or the box may put in a text the tools print.
TEST(TerminalText, ControlsAreEscapedForTheTerminalAndForJson) {
  const struct {
    const char* name;
    std::string text;
    std::string terminal;
    std::string json;       // with UTF-8 kept
    std::string jsonAscii;  // everything from U+0080 escaped
  } kRows[] = {
      {"plain", "static", "static", R"("static")", R"("static")"},
      {"escape sequence clearing the screen", "\x1b[2J\x1b]0;owned\x07", R"(\x1b[2J\x1b]0;owned\x07)",
       R"("\u001b[2J\u001b]0;owned\u0007")", R"("\u001b[2J\u001b]0;owned\u0007")"},
      {"newline forging a second line", "dhcp\n192.0.2.66 static", R"(dhcp\x0a192.0.2.66 static)",
       R"("dhcp\n192.0.2.66 static")", R"("dhcp\n192.0.2.66 static")"},
      {"carriage return, tab, DEL", "a\rb\tc\x7f", R"(a\x0db\x09c\x7f)", R"("a\rb\tc\u007f")", R"("a\rb\tc\u007f")"},
      {"C1 control (CSI) as UTF-8",
       "x\xc2\x9b"
       "2J",
       R"(x\u009b2J)", R"("x\u009b2J")", R"("x\u009b2J")"},
      {"bidirectional override and line separator",
       "a\xe2\x80\xae"
       "b\xe2\x80\xa8",
       R"(a\u202eb\u2028)", R"("a\u202eb\u2028")", R"("a\u202eb\u2028")"},
      {"backslash and quote", "a\\b\"c", R"(a\\b"c)", R"("a\\b\"c")", R"("a\\b\"c")"},
      {"printable Chinese and an emoji stay", "静态\xf0\x9f\x93\xa6", "静态\xf0\x9f\x93\xa6",
       "\"静态\xf0\x9f\x93\xa6\"", R"("\u9759\u6001\ud83d\udce6")"},
      {"bytes that are not UTF-8", "a\xff\xc3(", R"(a\xff\xc3()", "\"a\xef\xbf\xbd\xef\xbf\xbd(\"",
       R"("a\ufffd\ufffd(")"},
      {"truncated sequence at the end", "a\xe9\x9d", R"(a\xe9\x9d)", "\"a\xef\xbf\xbd\xef\xbf\xbd\"",
       R"("a\ufffd\ufffd")"},
      {"NUL", std::string("a\0b", 3), R"(a\x00b)", R"("a\u0000b")", R"("a\u0000b")"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.terminal, TerminalSafeText(row.text));
    EXPECT_EQ(row.json, JsonQuotedText(row.text, false));
    EXPECT_EQ(row.jsonAscii, JsonQuotedText(row.text, true));
  }
}

}  // namespace
