// Text from the network made safe for a terminal and for JSON output: what the
// command-line tools print that came from a LAN host or the box.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text as is, except that control characters (C0, DEL, C1), the line
// and paragraph separators and the bidirectional controls become \xNN (below
// U+0080) or \uNNNN escapes, a backslash becomes \\, and a byte that is not
// valid UTF-8 becomes \xNN. The result holds no byte a terminal acts on.
std::string TerminalSafeText(std::string_view utf8);

// The text as a JSON string with its quotes. Quote and backslash are escaped,
// \b \f \n \r \t in their short forms, every other character that
// TerminalSafeText escapes as \uNNNN, and with asciiOnly every character from
// U+0080 on too (as surrogate pairs above U+FFFF). Bytes that are not valid
// UTF-8 become U+FFFD.
std::string JsonQuotedText(std::string_view utf8, bool asciiOnly);
