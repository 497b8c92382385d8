/*
 * Converts between code pages and UTF-16 on Windows, with paths the system converters lack: EUC-JP
 * through MLang's converter, loaded for each call, and UTF-16 LE/BE decoded by hand. Every other
 * code page goes through the system calls in two passes, first to size and then to fill. CP_ACP is
 * first resolved to the ANSI code page. Each failure sets the thread's last error. Charset names
 * are mapped to code pages through MLang's COM object, and code pages to converter names through
 * the system's code page info.
 */
#include "platform/CodePage.h"

#include "platform/LastError.h"
#include "platform/Locale.h"
#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <mlang.h>

#include <climits>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kEucJp = 51932;

// MLang's multi-language object and its first interface (mingw's import
// libraries do not carry these two ids).
constexpr CLSID kClsidMultiLanguage = {0x275C23E2, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};
constexpr IID kIidMultiLanguage = {0x275C23E1, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};

// The system converters know no 51932; MLang's converter reads EUC-JP.
using ConvertINetMultiByteToUnicodeFn = HRESULT(WINAPI*)(DWORD*, DWORD, const char*, int*, wchar_t*, int*);

bool EucJpToWide(std::string_view bytes, std::u16string& out) {
  // The library is loaded and freed on every call, so no handle outlives the conversion.
  HMODULE library = ::LoadLibraryW(L"mlang.dll");
  if (library == nullptr) {
    return false;
  }
  auto convert = reinterpret_cast<ConvertINetMultiByteToUnicodeFn>(
      reinterpret_cast<void*>(::GetProcAddress(library, "ConvertINetMultiByteToUnicode")));
  bool ok = false;
  if (convert != nullptr && bytes.size() < static_cast<size_t>(INT_MAX)) {
    DWORD mode = 0;
    int sourceLength = static_cast<int>(bytes.size());
    // One wide character per input byte plus one is the room offered; length goes in as that room
    // and comes back as the characters written.
    std::vector<wchar_t> buffer(bytes.size() + 1);
    int length = static_cast<int>(buffer.size());
    if (convert(&mode, kEucJp, bytes.data(), &sourceLength, buffer.data(), &length) == S_OK) {
      out.assign(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(length));
      ok = true;
    }
  }
  ::FreeLibrary(library);
  return ok;
}

constexpr uint32_t kUtf16Le = 1200;
constexpr uint32_t kUtf16Be = 1201;

// The system conversion knows no UTF-16 code pages (only managed code does);
// the charset database still names them, so they are decoded here: a lone
// surrogate or an odd last byte is a bad sequence.
bool Utf16ToWide(bool bigEndian, uint32_t flags, std::string_view bytes, std::u16string& out) {
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string text;
  text.reserve(bytes.size() / 2 + 1);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  // Joins two bytes in the chosen order: bytes 0x41 0x00 give 0x0041 little-endian and 0x4100
  // big-endian.
  auto unitAt = [&](size_t i) {
    const unsigned first = data[2 * i];
    const unsigned second = data[2 * i + 1];
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  for (size_t i = 0; i < units; ++i) {
    const char16_t unit = unitAt(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A high surrogate followed by a low one is copied as a pair; any other surrogate falls
    // through as unpaired.
    if (high && i + 1 < units) {
      const char16_t next = unitAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        text += unit;
        text += next;
        ++i;
        continue;
      }
    }
    if (high || low) {
      if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
      }
      text += u'\uFFFD';
      continue;
    }
    text += unit;
  }
  // A trailing odd byte cannot form a unit; it fails in strict mode and becomes one U+FFFD
  // otherwise.
  if (bytes.size() % 2 != 0) {
    if (strict) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return false;
    }
    text += u'\uFFFD';
  }
  out = std::move(text);
  return true;
}

// Only CP_ACP is mapped, to the ANSI code page; every other value passes through unchanged.
uint32_t Resolve(uint32_t codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

}  // namespace

bool MultiByteToWideChar(uint32_t codePage, uint32_t flags, std::string_view bytes, std::u16string& out) {
  codePage = Resolve(codePage);
  // Larger input cannot be expressed as the system call's int length.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (codePage == kEucJp) {
    if (!EucJpToWide(bytes, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return false;
    }
    return true;
  }
  if (codePage == kUtf16Le || codePage == kUtf16Be) {
    return Utf16ToWide(codePage == kUtf16Be, flags, bytes, out);
  }
  // With no input the code page is still checked, and CP_UTF8 is accepted even if IsValidCodePage
  // rejects it.
  if (bytes.empty()) {
    // The system call refuses an empty input; there is simply nothing to decode.
    if (!::IsValidCodePage(codePage) && codePage != CP_UTF8) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    out.clear();
    return true;
  }
  const int srcLength = static_cast<int>(bytes.size());
  const DWORD winFlags = (flags & MB_ERR_INVALID_CHARS) != 0 ? MB_ERR_INVALID_CHARS : 0;
  // The sizing pass fails on a bad code page or, in strict mode, on invalid bytes; KeepSystemError
  // leaves the system's error code in place.
  const int length = ::MultiByteToWideChar(codePage, winFlags, bytes.data(), srcLength, nullptr, 0);
  if (length <= 0) {
    KeepSystemError();
    return false;
  }
  std::u16string text(static_cast<size_t>(length), u'\0');
  ::MultiByteToWideChar(codePage, winFlags, bytes.data(), srcLength, reinterpret_cast<wchar_t*>(text.data()), length);
  out = std::move(text);
  return true;
}

bool WideCharToMultiByte(uint32_t codePage, uint32_t flags, std::u16string_view text, std::string& out) {
  codePage = Resolve(codePage);
  // Over-long text is refused before either system call is made.
  if (text.size() > static_cast<size_t>(INT_MAX / 4)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (text.empty()) {
    if (!::IsValidCodePage(codePage) && codePage != CP_UTF8) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    out.clear();
    return true;
  }
  const int srcLength = static_cast<int>(text.size());
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  // WC_ERR_INVALID_CHARS is known to UTF-8 only; elsewhere an unmapped
  // character shows in the default-character flag.
  const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  const bool utf8 = codePage == CP_UTF8;
  const DWORD winFlags = strict && utf8 ? WC_ERR_INVALID_CHARS : 0;
  BOOL usedDefault = FALSE;
  // The used-default pointer is passed only for non-UTF-8 code pages under strict mode, since
  // UTF-8 reports bad input through WC_ERR_INVALID_CHARS instead.
  BOOL* pUsedDefault = strict && !utf8 ? &usedDefault : nullptr;
  const int length = ::WideCharToMultiByte(codePage, winFlags, source, srcLength, nullptr, 0, nullptr, pUsedDefault);
  if (length <= 0) {
    KeepSystemError();
    return false;
  }
  // In strict mode a character that had to be replaced by the default makes the whole conversion
  // fail, with no output.
  if (usedDefault) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, winFlags, source, srcLength, bytes.data(), length, nullptr, nullptr);
  out = std::move(bytes);
  return true;
}

bool IsTextUnicode(const void* bytes, size_t count) {
  // Fewer than two bytes cannot hold a UTF-16 unit, and more than INT_MAX cannot be passed on.
  if (bytes == nullptr || count < 2 || count > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  // No flags asked for: every test of the heuristic applies.
  return ::IsTextUnicode(bytes, static_cast<int>(count), nullptr) != FALSE;
}

uint32_t CharsetToWindowsCodePage(std::string_view name) {
  // Only printable ASCII without spaces, at most 64 characters, is looked up; anything else gives
  // 0.
  if (name.empty() || name.size() > 64) {
    return 0;
  }
  std::wstring wide;
  for (char ch : name) {
    if (ch <= ' ' || ch > '~') {
      return 0;
    }
    wide += static_cast<wchar_t>(ch);
  }
  // MLang's charset database, through COM on this thread for this call only.
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  uint32_t codePage = 0;
  IMultiLanguage* pMultiLanguage = nullptr;
  if (SUCCEEDED(::CoCreateInstance(kClsidMultiLanguage, nullptr, CLSCTX_ALL, kIidMultiLanguage,
                                   reinterpret_cast<void**>(&pMultiLanguage)))) {
    BSTR charset = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    MIMECSETINFO info = {};
    if (charset != nullptr && SUCCEEDED(pMultiLanguage->GetCharsetInfo(charset, &info))) {
      // The result stays 0 when the charset is unknown or the object cannot be created.
      codePage = info.uiInternetEncoding;
    }
    ::SysFreeString(charset);
    pMultiLanguage->Release();
  }
  if (SUCCEEDED(init)) {
    ::CoUninitialize();
  }
  return codePage;
}

std::string CodePageConverterName(uint32_t codePage) {
  codePage = Resolve(codePage);
  CPINFOEXW info = {};
  // EUC-JP is answered directly, before the system's code page info is asked; an unknown code page
  // gives an empty name.
  if (codePage == kEucJp) {
    return "EUC-JP";
  }
  if (!::GetCPInfoExW(codePage, 0, &info)) {
    return {};
  }
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.CodePageName));
}

}  // namespace platform
