/*
 * Maps POSIX-style locale names and codesets onto Windows LCIDs, locale names and code pages, and
 * reads the user's locale settings. GetUserDefaultLCID and GetACP each have an atomic test
 * override that wins when nonzero. CodePageOfUserLocale always asks the system.
 */
#include "platform/Locale.h"

#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "platform/windows/Win32.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint32_t> g_testLcid{0};
std::atomic<uint32_t> g_testCodePage{0};

// "zh_CN.UTF-8@modifier" -> "zh-CN", the system's spelling of a locale name.
std::wstring SystemLocaleName(std::string_view name) {
  // Everything from the first '.' or '@' is dropped, and '_' becomes '-'. For example,
  // "en_US.UTF-8" gives "en-US". Each byte is widened unchanged.
  const size_t end = name.find_first_of(".@");
  std::wstring result;
  for (char ch : name.substr(0, end)) {
    result += ch == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(ch));
  }
  return result;
}

}  // namespace

uint32_t LcidFromLocaleName(std::string_view name) {
  const std::wstring systemName = SystemLocaleName(name);
  // An empty name skips the system lookup. An unknown name also yields 0, and both fall back to
  // 1033.
  const LCID lcid = systemName.empty() ? 0 : ::LocaleNameToLCID(systemName.c_str(), 0);
  // zh-SG reads the Simplified table, as zh-CN does.
  if (lcid == 4100) {
    return 2052;
  }
  return lcid != 0 ? lcid : 1033;
}

uint32_t GetUserDefaultLCID() {
  const uint32_t testLcid = g_testLcid.load();
  if (testLcid != 0) {
    return testLcid;
  }
  return ::GetUserDefaultLCID();
}

void SetUserDefaultLCIDForTest(uint32_t lcid) { g_testLcid.store(lcid); }

// The DWORD value "LCID" under HKEY_CURRENT_USER\keyName.
bool ReadUserLcidSetting(const std::u16string& keyName, uint32_t& value) {
  DWORD data = 0;
  DWORD size = sizeof(data);
  // RRF_RT_REG_DWORD makes a value of any other type fail, which leaves value untouched.
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(keyName.c_str()), L"LCID",
                                        RRF_RT_REG_DWORD, nullptr, &data, &size);
  if (status != ERROR_SUCCESS) {
    return false;
  }
  value = data;
  return true;
}

uint32_t CodePageFromCodeset(std::string_view codeset) {
  const uint32_t codePage = CharsetToWindowsCodePage(codeset);
  // A codeset the table does not know falls back to CP_UTF8.
  return codePage != 0 ? codePage : CP_UTF8;
}

uint32_t GetACP() {
  const uint32_t testCodePage = g_testCodePage.load();
  if (testCodePage != 0) {
    return testCodePage;
  }
  return ::GetACP();
}

void SetACPForTest(uint32_t codePage) { g_testCodePage.store(codePage); }

uint32_t CodePageOfUserLocale() { return ::GetACP(); }

std::string IcuLocaleFromPosixName(std::string_view name) {
  const std::wstring systemName = SystemLocaleName(name);
  // Empty, "C" and "POSIX" map to "en-US". Otherwise the system spelling is used, so "de_DE.UTF-8"
  // gives "de-DE".
  if (systemName.empty() || systemName == L"C" || systemName == L"POSIX") {
    return "en-US";
  }
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(systemName.data()), systemName.size()));
}

// The user's own locale ("en-US", "zh-CN"), which the date and time texts follow.
std::string GetTimeLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // A count of zero or less means the call failed.
  if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) {
    return "en-US";
  }
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(name));
}

}  // namespace platform
