#include "platform/CharType.h"

#include "platform/windows/Win32.h"

namespace platform {

// The system's character table, the same whatever the user's locale.
bool IsSpace(char16_t ch) {
  const auto wide = static_cast<wchar_t>(ch);
  WORD type = 0;
  return ::GetStringTypeW(CT_CTYPE1, &wide, 1, &type) && (type & C1_SPACE) != 0;
}

}  // namespace platform
