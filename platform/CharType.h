// Character classes that must not depend on the process's C locale.
#pragma once

namespace platform {

// White space in Unicode's sense: blanks, line and paragraph separators, and
// the controls TAB, LF, VT, FF, CR (and 0x1C..0x1F). U+200B is no space.
bool IsSpace(char16_t ch);

}  // namespace platform
