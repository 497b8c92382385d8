/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion API, each way in two calls: one
 * that measures the output, then one that fills a string of that size. Empty, oversized or
 * unconvertible input gives an empty string.
 */
#include "platform/Utf.h"

#include "platform/CodePage.h"
#include "platform/windows/Win32.h"

#include <climits>

namespace platform {

// The system conversion turns invalid sequences into U+FFFD when it is not
// asked to fail on them.
std::u16string Utf8ToUtf16(std::string_view text) {
  // The API takes lengths as int, so longer text is refused.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return {};
  }
  const int srcLength = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), srcLength, nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::u16string result(static_cast<size_t>(length), u'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), srcLength, reinterpret_cast<wchar_t*>(result.data()), length);
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // One UTF-16 unit can become three UTF-8 bytes, so this limit keeps the output length within an
  // int.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX / 3)) {
    return {};
  }
  const int srcLength = static_cast<int>(text.size());
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, source, srcLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return {};
  }
  std::string result(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, source, srcLength, result.data(), length, nullptr, nullptr);
  return result;
}

}  // namespace platform
