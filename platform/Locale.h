// The user's locale as the rest of the program asks for it: a language id,
// the ANSI code page and the ICU locale name for date and time texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Language id from LC_ALL, then LC_MESSAGES, then LANG (first one set and not
// empty): zh_CN/zh_SG -> 2052, zh_TW -> 1028, zh_HK -> 3076, en_* -> 1033,
// anything else or unset -> 1033.
uint32_t GetUserDefaultLCID();
uint32_t LcidFromLocaleName(std::string_view name);
// Test seam: a nonzero id replaces the environment's answer; 0 restores it.
void SetUserDefaultLCIDForTest(uint32_t lcid);

// The per-user "LCID" setting has no home on Linux: always false.
bool ReadUserLcidSetting(const std::u16string& keyName, uint32_t& value);

// ANSI code page of the process, from nl_langinfo(CODESET) through the
// charset table of CharsetToWindowsCodePage: UTF-8 -> 65001, GBK -> 936,
// GB18030 -> 54936, ANSI_X3.4-1968 -> 20127, ...; an unknown codeset -> 65001.
// A locale that is not installed counts by the codeset its name gives
// (LC_ALL, then LC_CTYPE, then LANG): zh_CN.UTF-8 -> 65001, and a name
// without a codeset is an unknown codeset. Computed once per process.
uint32_t GetACP();
uint32_t CodePageFromCodeset(std::string_view codeset);
// The same answer as GetACP from the environment as it is now, uncached.
uint32_t CodePageOfUserLocale();
// Test seam: a nonzero code page replaces the locale's answer; 0 restores it.
void SetACPForTest(uint32_t codePage);

// ICU locale id for date and time texts, from LC_ALL, then LC_TIME, then LANG
// (first one set and not empty); ICU's own locale data is used, so the locale
// need not be installed. The modifier is kept: sr_RS.UTF-8@latin ->
// "sr_Latn_RS", ca_ES@valencia -> "ca_ES_VALENCIA"; @euro names a currency
// only and is dropped. C, POSIX or nothing set -> "en_US".
std::string GetTimeLocaleName();
// The ICU locale id for one POSIX locale name, as GetTimeLocaleName maps it.
std::string IcuLocaleFromPosixName(std::string_view name);

}  // namespace platform
