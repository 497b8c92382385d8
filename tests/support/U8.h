#pragma once

#include <string>
#include <string_view>

#include "platform/Utf.h"

namespace tests {

// UTF-8 of wide text, for messages and comparisons that print readably.
inline std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Wide text of UTF-8, for building inputs.
inline std::u16string U16(std::string_view text) { return platform::Utf8ToUtf16(text); }

}  // namespace tests
